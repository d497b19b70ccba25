#!/usr/bin/env python3
"""Writes the table scenarios of this folder. Each expectation is worked out here from the
documented formula of the operation, not from a run of the device."""
import json, math, os

HERE = os.path.dirname(os.path.abspath(__file__))
CELL = 8  # 64 x 64 target, 8 x 8 cells


def c8(v):
    return max(0, min(255, int(math.floor(v * 255 + 0.5))))


def argb(a, r, g, b):
    return "%02X%02X%02X%02X" % (c8(a), c8(r), c8(g), c8(b))


def unpack(x):
    return [((x >> 16) & 255) / 255, ((x >> 8) & 255) / 255, (x & 255) / 255, (x >> 24) / 255]


def hexs(x):
    return "0x%08X" % x


def cell(i):
    return (i % 8) * CELL, (i // 8) * CELL


def quad(i, diffuse, specular=None, z=0.5):
    x, y = cell(i)
    x1, y1, x2, y2 = x - 0.5, y - 0.5, x + CELL - 0.5, y + CELL - 0.5
    fvf = ["XYZRHW", "DIFFUSE"] + (["SPECULAR"] if specular is not None else []) + ["TEX1"]
    def v(px, py, u, t):
        return [px, py, z, 1, hexs(diffuse)] + ([hexs(specular)] if specular is not None else []) + [u, t]
    return {"op": "DrawPrimitiveUP", "primitive": "TRIANGLESTRIP", "fvf": fvf,
            "vertices": [v(x1, y1, 0, 0), v(x2, y1, 1, 0), v(x1, y2, 0, 1), v(x2, y2, 1, 1)]}


def probe_point(i):
    x, y = cell(i)
    return [x + CELL // 2, y + CELL // 2]


def rs(state, value):
    return {"op": "SetRenderState", "state": state, "value": value}


def tss(stage, state, value):
    return {"op": "SetTextureStageState", "stage": stage, "state": state, "value": value}


def write(name, comment, steps, points, expect):
    steps = steps + [{"op": "probe", "points": points}]
    doc = {"comment": comment, "width": 64, "height": 64, "steps": steps,
           "expect": [[p[0], p[1], e] for p, e in zip(points, expect)]}
    with open(os.path.join(HERE, name), "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")


def start(background=0xFF000000):
    return [{"op": "BeginScene"},
            {"op": "Clear", "flags": "TARGET|ZBUFFER|STENCIL", "color": hexs(background), "z": 1.0, "stencil": 0},
            rs("LIGHTING", "FALSE"), rs("ZENABLE", "FALSE"), rs("CULLMODE", "NONE")]


def texture_ops():
    T, D, F = 0x60C08040, 0xA0A06030, 0x40C06010
    t, d, f = unpack(T), unpack(D), unpack(F)
    cl = lambda v: max(0.0, min(1.0, v))
    dot = cl(4 * sum((t[k] - 0.5) * (d[k] - 0.5) for k in range(3)))
    ops = {
        "DISABLE": lambda k: d[k],
        "SELECTARG1": lambda k: t[k],
        "SELECTARG2": lambda k: d[k],
        "MODULATE": lambda k: t[k] * d[k],
        "MODULATE2X": lambda k: 2 * t[k] * d[k],
        "MODULATE4X": lambda k: 4 * t[k] * d[k],
        "ADD": lambda k: t[k] + d[k],
        "ADDSIGNED": lambda k: t[k] + d[k] - 0.5,
        "ADDSIGNED2X": lambda k: 2 * (t[k] + d[k] - 0.5),
        "SUBTRACT": lambda k: t[k] - d[k],
        "ADDSMOOTH": lambda k: t[k] + d[k] - t[k] * d[k],
        "BLENDDIFFUSEALPHA": lambda k: t[k] * d[3] + d[k] * (1 - d[3]),
        "BLENDTEXTUREALPHA": lambda k: t[k] * t[3] + d[k] * (1 - t[3]),
        "BLENDFACTORALPHA": lambda k: t[k] * f[3] + d[k] * (1 - f[3]),
        "BLENDTEXTUREALPHAPM": lambda k: t[k] + d[k] * (1 - t[3]),
        "BLENDCURRENTALPHA": lambda k: t[k] * d[3] + d[k] * (1 - d[3]),
        "MODULATEALPHA_ADDCOLOR": lambda k: t[k] + t[3] * d[k],
        "MODULATECOLOR_ADDALPHA": lambda k: t[k] * d[k] + t[3],
        "MODULATEINVALPHA_ADDCOLOR": lambda k: (1 - t[3]) * d[k] + t[k],
        "MODULATEINVCOLOR_ADDALPHA": lambda k: (1 - t[k]) * d[k] + t[3],
        "DOTPRODUCT3": lambda k: dot,
        "MULTIPLYADD": lambda k: f[k] + t[k] * d[k],
        "LERP": lambda k: f[k] * t[k] + (1 - f[k]) * d[k],
    }
    steps = start()
    steps += [{"op": "CreateTexture", "id": "t", "width": 2, "height": 2, "format": "A8R8G8B8",
               "texels": [hexs(T)] * 4},
              {"op": "SetTexture", "stage": 0, "texture": "t"},
              rs("TEXTUREFACTOR", hexs(F)),
              tss(0, "COLORARG1", "TEXTURE"), tss(0, "COLORARG2", "DIFFUSE"), tss(0, "COLORARG0", "TFACTOR")]
    points, expect = [], []
    for i, (name, fn) in enumerate(ops.items()):
        steps.append(tss(0, "COLOROP", name))
        steps.append(quad(i, D))
        points.append(probe_point(i))
        expect.append(argb(1, *(cl(fn(k)) for k in range(3))))
    write("texture_ops.json", "Every colour operation of stage 0 with texture, diffuse and factor arguments.",
          steps, points, expect)


def texture_alpha_ops():
    T, D, F = 0x60C08040, 0xA0A06030, 0x40C06010
    t, d, f = unpack(T)[3], unpack(D)[3], unpack(F)[3]
    ops = {
        "DISABLE": d, "SELECTARG1": t, "SELECTARG2": d, "MODULATE": t * d, "MODULATE2X": 2 * t * d,
        "MODULATE4X": 4 * t * d, "ADD": t + d, "ADDSIGNED": t + d - 0.5, "ADDSIGNED2X": 2 * (t + d - 0.5),
        "SUBTRACT": t - d, "ADDSMOOTH": t + d - t * d, "BLENDDIFFUSEALPHA": t * d + d * (1 - d),
        "BLENDTEXTUREALPHA": t * t + d * (1 - t), "BLENDFACTORALPHA": t * f + d * (1 - f),
        "BLENDTEXTUREALPHAPM": t + d * (1 - t), "BLENDCURRENTALPHA": t * d + d * (1 - d),
        "MULTIPLYADD": f + t * d, "LERP": f * t + (1 - f) * d,
    }
    steps = [{"op": "BeginScene"},
             {"op": "CreateRenderTarget", "id": "rt", "width": 64, "height": 64, "format": "A8R8G8B8"},
             {"op": "SetRenderTarget", "target": "rt"},
             {"op": "Clear", "flags": "TARGET", "color": "0x00000000"},
             rs("LIGHTING", "FALSE"), rs("ZENABLE", "FALSE"), rs("CULLMODE", "NONE"),
             {"op": "CreateTexture", "id": "t", "width": 2, "height": 2, "format": "A8R8G8B8",
              "texels": [hexs(T)] * 4},
             {"op": "SetTexture", "stage": 0, "texture": "t"},
             rs("TEXTUREFACTOR", hexs(F)),
             tss(0, "COLOROP", "SELECTARG1"), tss(0, "COLORARG1", "DIFFUSE"),
             tss(0, "ALPHAARG1", "TEXTURE"), tss(0, "ALPHAARG2", "DIFFUSE"), tss(0, "ALPHAARG0", "TFACTOR")]
    points, expect = [], []
    dc = unpack(D)
    for i, (name, v) in enumerate(ops.items()):
        steps += [tss(0, "ALPHAOP", name), quad(i, D)]
        points.append(probe_point(i))
        expect.append(argb(max(0.0, min(1.0, v)), dc[0], dc[1], dc[2]))
    write("texture_alpha_ops.json", "Alpha operations of stage 0 on an A8R8G8B8 target.", steps, points, expect)


def blend_ops():
    S, DST = 0x80C04020, 0x60406080
    s, dd = unpack(S), unpack(DST)
    def factor(name, k):
        sa, da = s[3], dd[3]
        return {"ZERO": 0, "ONE": 1, "SRCCOLOR": s[k], "INVSRCCOLOR": 1 - s[k], "SRCALPHA": sa,
                "INVSRCALPHA": 1 - sa, "DESTALPHA": da, "INVDESTALPHA": 1 - da, "DESTCOLOR": dd[k],
                "INVDESTCOLOR": 1 - dd[k], "SRCALPHASAT": 1 if k == 3 else min(sa, 1 - da)}[name]
    cases = [(sb, "ZERO", "ADD") for sb in ["ONE", "SRCCOLOR", "INVSRCCOLOR", "SRCALPHA", "INVSRCALPHA", "DESTALPHA",
                                             "INVDESTALPHA", "DESTCOLOR", "INVDESTCOLOR", "SRCALPHASAT"]]
    cases += [("ZERO", db, "ADD") for db in ["ONE", "SRCCOLOR", "INVSRCCOLOR", "SRCALPHA", "INVSRCALPHA",
                                              "DESTALPHA", "INVDESTALPHA", "DESTCOLOR", "INVDESTCOLOR"]]
    cases += [("SRCALPHA", "INVSRCALPHA", op) for op in ["ADD", "SUBTRACT", "REVSUBTRACT", "MIN", "MAX"]]
    cases += [("ONE", "ONE", op) for op in ["ADD", "SUBTRACT", "REVSUBTRACT"]]
    cases += [("BOTHSRCALPHA", "ZERO", "ADD"), ("BOTHINVSRCALPHA", "ONE", "ADD")]
    steps = [{"op": "BeginScene"},
             {"op": "CreateRenderTarget", "id": "rt", "width": 64, "height": 64, "format": "A8R8G8B8"},
             {"op": "SetRenderTarget", "target": "rt"},
             {"op": "Clear", "flags": "TARGET", "color": hexs(DST)},
             rs("LIGHTING", "FALSE"), rs("ZENABLE", "FALSE"), rs("CULLMODE", "NONE"), rs("ALPHABLENDENABLE", "TRUE"),
             tss(0, "COLOROP", "SELECTARG1"), tss(0, "COLORARG1", "DIFFUSE"),
             tss(0, "ALPHAOP", "SELECTARG1"), tss(0, "ALPHAARG1", "DIFFUSE")]
    points, expect = [], []
    for i, (sb, db, op) in enumerate(cases):
        steps += [rs("SRCBLEND", sb), rs("DESTBLEND", db), rs("BLENDOP", op), quad(i, S)]
        out = []
        for k in range(4):
            sf, df = factor(sb, k) if not sb.startswith("BOTH") else None, factor(db, k) if not sb.startswith("BOTH") else None
            if sb == "BOTHSRCALPHA":
                sf, df = s[3], 1 - s[3]
            elif sb == "BOTHINVSRCALPHA":
                sf, df = 1 - s[3], s[3]
            a, b = s[k] * sf, dd[k] * df
            v = {"ADD": a + b, "SUBTRACT": a - b, "REVSUBTRACT": b - a, "MIN": min(s[k], dd[k]),
                 "MAX": max(s[k], dd[k])}[op]
            out.append(max(0.0, min(1.0, v)))
        points.append(probe_point(i))
        expect.append(argb(out[3], out[0], out[1], out[2]))
    write("blend_ops.json", "Source and destination blend factors and blend operations on an A8R8G8B8 target.",
          steps, points, expect)


def alpha_test():
    funcs = {"NEVER": lambda a, r: False, "LESS": lambda a, r: a < r, "EQUAL": lambda a, r: a == r,
             "LESSEQUAL": lambda a, r: a <= r, "GREATER": lambda a, r: a > r, "NOTEQUAL": lambda a, r: a != r,
             "GREATEREQUAL": lambda a, r: a >= r, "ALWAYS": lambda a, r: True}
    ref = 0x80
    steps = start(0xFF0000FF) + [rs("ALPHATESTENABLE", "TRUE"), rs("ALPHAREF", ref),
                                 tss(0, "COLOROP", "SELECTARG1"), tss(0, "COLORARG1", "DIFFUSE"),
                                 tss(0, "ALPHAOP", "SELECTARG1"), tss(0, "ALPHAARG1", "DIFFUSE")]
    points, expect = [], []
    i = 0
    for name, fn in funcs.items():
        steps.append(rs("ALPHAFUNC", name))
        for a in (ref - 1, ref, ref + 1):
            steps.append(quad(i, (a << 24) | 0x00FFFF00))
            points.append(probe_point(i))
            expect.append("FFFFFF00" if fn(a, ref) else "FF0000FF")
            i += 1
    write("alpha_test.json", "Every alpha-test function against a reference of 0x80, alphas one below, equal, one above.",
          steps, points, expect)


def depth_test():
    funcs = {"NEVER": lambda a, r: False, "LESS": lambda a, r: a < r, "EQUAL": lambda a, r: a == r,
             "LESSEQUAL": lambda a, r: a <= r, "GREATER": lambda a, r: a > r, "NOTEQUAL": lambda a, r: a != r,
             "GREATEREQUAL": lambda a, r: a >= r, "ALWAYS": lambda a, r: True}
    steps = start(0xFF000000) + [rs("ZENABLE", "TRUE"), rs("ZWRITEENABLE", "TRUE"),
                                 tss(0, "COLOROP", "SELECTARG1"), tss(0, "COLORARG1", "DIFFUSE")]
    points, expect = [], []
    i = 0
    for name, fn in funcs.items():
        for z in (0.25, 0.5, 0.75):
            # The stored depth comes from a draw at 0.5, so equal depths compare equal exactly.
            steps += [rs("ZFUNC", "ALWAYS"), quad(i, 0xFF0000FF, z=0.5), rs("ZFUNC", name), quad(i, 0xFFFFFF00, z=z)]
            points.append(probe_point(i))
            expect.append("FFFFFF00" if fn(z, 0.5) else "FF0000FF")
            i += 1
    write("depth_test.json", "Every depth compare function, fragments nearer, level with and farther than the stored "
          "depth.", steps, points, expect)


def stencil_ops():
    ops = {"KEEP": lambda s, r: s, "ZERO": lambda s, r: 0, "REPLACE": lambda s, r: r,
           "INCRSAT": lambda s, r: min(s + 1, 255), "DECRSAT": lambda s, r: max(s - 1, 0),
           "INVERT": lambda s, r: (~s) & 255, "INCR": lambda s, r: (s + 1) & 255, "DECR": lambda s, r: (s - 1) & 255}
    ref = 9
    cases = [(op, 5, "PASS") for op in ops] + [("INCRSAT", 255, "PASS"), ("INCR", 255, "PASS"),
                                               ("DECRSAT", 0, "PASS"), ("DECR", 0, "PASS")]
    cases += [(op, 5, "FAIL") for op in ("INCR", "REPLACE", "INVERT")]
    cases += [(op, 5, "ZFAIL") for op in ("DECR", "REPLACE", "ZERO")]
    steps = start(0xFF000000) + [rs("STENCILENABLE", "TRUE"), rs("STENCILMASK", 255), rs("STENCILWRITEMASK", 255),
                                 tss(0, "COLOROP", "SELECTARG1"), tss(0, "COLORARG1", "DIFFUSE")]
    points, expect = [], []
    for i, (op, s0, path) in enumerate(cases):
        x, y = cell(i)
        steps.append({"op": "Clear", "flags": "STENCIL", "stencil": s0, "rects": [[x, y, x + CELL, y + CELL]]})
        steps += [rs("STENCILREF", ref), rs("STENCILFAIL", op if path == "FAIL" else "KEEP"),
                  rs("STENCILZFAIL", op if path == "ZFAIL" else "KEEP"),
                  rs("STENCILPASS", op if path == "PASS" else "KEEP"),
                  rs("STENCILFUNC", "NEVER" if path == "FAIL" else "ALWAYS"),
                  rs("ZENABLE", "TRUE" if path == "ZFAIL" else "FALSE"), rs("ZFUNC", "NEVER"),
                  quad(i, 0xFFFF0000)]
        # Second pass: green only where the stencil holds the expected value.
        steps += [rs("ZENABLE", "FALSE"), rs("STENCILFAIL", "KEEP"), rs("STENCILZFAIL", "KEEP"),
                  rs("STENCILPASS", "KEEP"), rs("STENCILFUNC", "EQUAL"), rs("STENCILREF", ops[op](s0, ref)),
                  quad(i, 0xFF00FF00)]
        points.append(probe_point(i))
        expect.append("FF00FF00" if path != "FAIL" else "FF00FF00")
    write("stencil_ops.json", "Stencil operations on the pass, fail and depth-fail paths, with wrap and saturation "
          "at 0 and 255; a second pass draws green where the stencil equals the expected value.",
          steps, points, expect)


def fog_modes():
    C, FOG = 0xFFFF8000, 0xFF0040C0
    c, fc = unpack(C), unpack(FOG)
    cases = [("LINEAR", 0.25, {"FOGSTART": 0.0, "FOGEND": 1.0}, lambda z: (1.0 - z) / 1.0),
             ("LINEAR", 0.5, {"FOGSTART": 0.25, "FOGEND": 0.75}, lambda z: (0.75 - z) / 0.5),
             ("LINEAR", 0.9, {"FOGSTART": 0.0, "FOGEND": 0.5}, lambda z: (0.5 - z) / 0.5),
             ("EXP", 0.25, {"FOGDENSITY": 2.0}, lambda z: math.exp(-2.0 * z)),
             ("EXP", 0.75, {"FOGDENSITY": 0.5}, lambda z: math.exp(-0.5 * z)),
             ("EXP2", 0.25, {"FOGDENSITY": 2.0}, lambda z: math.exp(-(2.0 * z) ** 2)),
             ("EXP2", 0.5, {"FOGDENSITY": 1.0}, lambda z: math.exp(-(1.0 * z) ** 2))]
    steps = start() + [rs("FOGENABLE", "TRUE"), rs("FOGCOLOR", hexs(FOG)),
                       tss(0, "COLOROP", "SELECTARG1"), tss(0, "COLORARG1", "DIFFUSE")]
    points, expect = [], []
    i = 0
    for mode, z, params, fn in cases:
        steps.append(rs("FOGTABLEMODE", mode))
        steps += [rs(k, v) for k, v in params.items()]
        steps.append(quad(i, C, z=z))
        f = max(0.0, min(1.0, fn(z)))
        points.append(probe_point(i))
        expect.append(argb(1, *(f * c[k] + (1 - f) * fc[k] for k in range(3))))
        i += 1
    # Fog from the vertices: the specular alpha is the fog factor.
    steps.append(rs("FOGTABLEMODE", "NONE"))
    for fa in (0x00, 0x40, 0xC0, 0xFF):
        steps.append(quad(i, C, specular=(fa << 24)))
        f = fa / 255
        points.append(probe_point(i))
        expect.append(argb(1, *(f * c[k] + (1 - f) * fc[k] for k in range(3))))
        i += 1
    # Vertex fog on untransformed vertices (identity matrices): the camera-space depth is z.
    steps.append(rs("FOGSTART", 0.0))
    steps.append(rs("FOGEND", 1.0))
    for mode, z, density, fn in [("LINEAR", 0.3, 1.0, lambda z, k: 1.0 - z),
                                 ("EXP", 0.4, 1.5, lambda z, k: math.exp(-k * z)),
                                 ("EXP2", 0.6, 1.5, lambda z, k: math.exp(-(k * z) ** 2))]:
        x, y = cell(i)
        x1, x2 = x / 32 - 1, (x + CELL) / 32 - 1
        y1, y2 = 1 - y / 32, 1 - (y + CELL) / 32
        steps += [rs("FOGVERTEXMODE", mode), rs("FOGDENSITY", density),
                  {"op": "DrawPrimitiveUP", "primitive": "TRIANGLESTRIP", "fvf": ["XYZ", "DIFFUSE"],
                   "vertices": [[x1, y1, z, hexs(C)], [x2, y1, z, hexs(C)], [x1, y2, z, hexs(C)], [x2, y2, z, hexs(C)]]}]
        f = max(0.0, min(1.0, fn(z, density)))
        points.append(probe_point(i))
        expect.append(argb(1, *(f * c[k] + (1 - f) * fc[k] for k in range(3))))
        i += 1
    write("fog_modes.json", "Table fog (linear, exp, exp2) on the depth of transformed vertices, vertex fog from the "
          "specular alpha, and vertex fog (linear, exp, exp2) on the camera-space depth.", steps, points, expect)


def lights():
    MD, LD, MA, AMB = (0.5, 0.25, 1.0, 1.0), (1.0, 0.5, 0.5, 1.0), (0.2, 0.4, 0.1, 1.0), 0x00404040
    amb = unpack(AMB)
    half = 0.15
    def centre(i):
        x, y = cell(i)
        return (x + CELL / 2) / 32 - 1, 1 - (y + CELL / 2) / 32
    def vertices(i):
        cx, cy = centre(i)
        return [[cx + dx, cy + dy, 0.5] for dx, dy in ((-half, half), (half, half), (-half, -half), (half, -half))]
    def lit(i, light):
        # Lighting of the first vertex; the four vertices are symmetric about the light.
        p = vertices(i)[0]
        n = (0.0, 0.0, -1.0)
        if light["type"] == "DIRECTIONAL":
            d = light["direction"]
            ln = math.sqrt(sum(x * x for x in d))
            L = [-x / ln for x in d]
            att, spot = 1.0, 1.0
        else:
            lp = light["position"]
            v = [lp[k] - p[k] for k in range(3)]
            dist = math.sqrt(sum(x * x for x in v))
            L = [x / dist for x in v]
            att = 1.0 / (light.get("attenuation0", 0) + light.get("attenuation1", 0) * dist +
                         light.get("attenuation2", 0) * dist * dist)
            spot = 1.0
            if light["type"] == "SPOT":
                d = light["direction"]
                ln = math.sqrt(sum(x * x for x in d))
                rho = sum(-L[k] * d[k] / ln for k in range(3))
                ct, cp = math.cos(light["theta"] / 2), math.cos(light["phi"] / 2)
                spot = 1.0 if rho > ct else 0.0 if rho <= cp else ((rho - cp) / (ct - cp)) ** light["falloff"]
        ndl = max(0.0, sum(n[k] * L[k] for k in range(3)))
        la = light.get("ambient", [0, 0, 0, 0])
        return [MA[k] * (amb[k] + att * spot * la[k]) + MD[k] * LD[k] * ndl * att * spot for k in range(3)]
    specs = [
        {"type": "DIRECTIONAL", "direction": [0, 0, 1]},
        {"type": "DIRECTIONAL", "direction": [0, -1, 1]},
        {"type": "DIRECTIONAL", "direction": [1, 0, 2], "ambient": [0.5, 0.5, 0.5, 1]},
        {"type": "DIRECTIONAL", "direction": [0, 0, -1]},
        {"type": "POINT", "offset": [0, 0, -2], "range": 100, "attenuation0": 1},
        {"type": "POINT", "offset": [0, 0, -2], "range": 100, "attenuation1": 1},
        {"type": "POINT", "offset": [0, 0, -1], "range": 100, "attenuation0": 0.5, "attenuation2": 1},
        {"type": "POINT", "offset": [0, 0, -2], "range": 1, "attenuation0": 1},
        {"type": "SPOT", "offset": [0, 0, -2], "direction": [0, 0, 1], "range": 100, "attenuation0": 1,
         "theta": 0.5, "phi": 1.0, "falloff": 1},
        {"type": "SPOT", "offset": [0, 0, -2], "direction": [0, 0, 1], "range": 100, "attenuation0": 1,
         "theta": 0.1, "phi": 0.3, "falloff": 1},
        {"type": "SPOT", "offset": [0, 0, -2], "direction": [0, 0, 1], "range": 100, "attenuation0": 1,
         "theta": 0.1, "phi": 0.3, "falloff": 2},
        {"type": "SPOT", "offset": [0, 0, -2], "direction": [0, 0, 1], "range": 100, "attenuation0": 1,
         "theta": 0.02, "phi": 0.04, "falloff": 1},
    ]
    steps = start() + [rs("LIGHTING", "TRUE"), rs("AMBIENT", hexs(AMB)), rs("ZENABLE", "FALSE"),
                       {"op": "SetMaterial", "diffuse": list(MD), "ambient": list(MA)},
                       tss(0, "COLOROP", "SELECTARG1"), tss(0, "COLORARG1", "DIFFUSE")]
    points, expect = [], []
    for i, spec in enumerate(specs):
        light = dict(spec)
        if "offset" in light:
            cx, cy = centre(i)
            o = light.pop("offset")
            light["position"] = [cx + o[0], cy + o[1], 0.5 + o[2]]
        step = {"op": "SetLight", "index": 0, "diffuse": list(LD)}
        step.update(light)
        steps += [step, {"op": "LightEnable", "index": 0, "enable": True}]
        steps.append({"op": "DrawPrimitiveUP", "primitive": "TRIANGLESTRIP", "fvf": ["XYZ", "NORMAL"],
                      "vertices": [v + [0, 0, -1] for v in vertices(i)]})
        col = lit(i, light)
        if light["type"] != "DIRECTIONAL":
            p = vertices(i)[0]
            if math.dist(light["position"], p) > light["range"]:
                col = [MA[k] * amb[k] for k in range(3)]
        points.append(probe_point(i))
        expect.append(argb(1, *(max(0.0, min(1.0, x)) for x in col)))
    write("lights.json", "Directional, point and spot lights on a lit quad facing the viewer: angle, attenuation, "
          "range and cone, with the global and the light's ambient.", steps, points, expect)


if __name__ == "__main__":
    texture_ops()
    texture_alpha_ops()
    blend_ops()
    alpha_test()
    stencil_ops()
    depth_test()
    fog_modes()
    lights()
