#include "scene/SceneDescription.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "archive/FileTable.h"
#include "archive/RarReader.h"
#include "platform/Error.h"
#include "scene/Material.h"
#include "scene/SceneList.h"
#include "scene/SceneLoader.h"

namespace kes {
namespace {

// ---- Tokens ----

struct Token {
  // End is the default, so the blank token Scan starts with already means the end of the text.
  enum Kind { Word, String, Number, Open, Close, End } kind = End;
  // For a string this is the content without quotes and with escapes resolved; for other tokens it
  // is the text as written.
  std::string text;
  double number = 0;
  // Judged by spelling, not value: 10 and 0xFF count as integers, while 10.0 and 1e3 do not.
  bool integral = false;
  int line = 0;
};

class Lexer {
 public:
  Lexer(std::string_view text, const std::string& source) : text_(text), source_(source) {}

  // Being marked as never returning lets functions such as Scan and KeyType end in a call to it
  // without a return value.
  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw Error(source_ + ":" + std::to_string(line) + ": " + message);
  }

  // The reference points at the single lookahead slot, which the next scan overwrites; a token
  // needed after further reading must be taken by value through Next.
  const Token& Peek() {
    if (!peeked_) {
      next_ = Scan();
      peeked_ = true;
    }
    return next_;
  }
  Token Next() {
    Peek();
    peeked_ = false;
    return next_;
  }

 private:
  // The cast matters for bytes above 127: where char is signed they would be negative, and isalpha
  // is undefined for those.
  static bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool IsWordChar(char c) {
    // A hyphen may continue a word but not start one, so mapped-light and weight-values are single
    // words, while a leading minus is left to the number branch.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  Token Scan() {
    for (;;) {
      while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
      }
      if (pos_ < text_.size() && text_[pos_] == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        continue;
      }
      break;
    }
    Token t;
    t.line = line_;
    if (pos_ >= text_.size()) return t;
    const char c = text_[pos_];
    if (c == '{' || c == '}') {
      t.kind = c == '{' ? Token::Open : Token::Close;
      t.text = std::string(1, c);
      ++pos_;
      return t;
    }
    if (c == '"') {
      t.kind = Token::String;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(t.line, "unterminated string");
        char ch = text_[pos_++];
        if (ch == '"') break;
        // \" and \\ are escapes; any other backslash is itself (paths use them).
        if (ch == '\\' && pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\\')) ch = text_[pos_++];
        t.text += ch;
      }
      return t;
    }
    const bool sign = c == '-' || c == '+';
    const size_t digitAt = pos_ + (sign ? 1 : 0);
    if (IsDigit(c) || ((sign || c == '.') && digitAt < text_.size() &&
                       (IsDigit(text_[digitAt]) || text_[digitAt] == '.'))) {
      size_t end = pos_;
      while (end < text_.size() && (IsWordChar(text_[end]) || text_[end] == '.' || text_[end] == '+' ||
                                    ((text_[end] == '-') && end > pos_)))
        ++end;
      t.text = std::string(text_.substr(pos_, end - pos_));
      pos_ = end;
      t.kind = Token::Number;
      const std::string body = sign ? t.text.substr(1) : t.text;
      char* stop = nullptr;
      errno = 0;
      if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        const unsigned long long v = std::strtoull(body.c_str() + 2, &stop, 16);
        t.number = static_cast<double>(v) * (c == '-' ? -1 : 1);
        t.integral = true;
      } else {
        t.number = std::strtod(t.text.c_str(), &stop);
        t.integral = t.text.find_first_of(".eE") == std::string::npos;
      }
      if (!stop || *stop != '\0' || errno == ERANGE) Fail(t.line, "bad number " + t.text);
      // Every number ends up in a float or a smaller integer: beyond float range is an error.
      if (std::fabs(t.number) > FLT_MAX) Fail(t.line, t.text + " is beyond float range");
      return t;
    }
    if (IsWordStart(c)) {
      size_t end = pos_;
      while (end < text_.size() && IsWordChar(text_[end])) ++end;
      t.kind = Token::Word;
      t.text = std::string(text_.substr(pos_, end - pos_));
      pos_ = end;
      return t;
    }
    Fail(t.line, std::string("unexpected character '") + c + "'");
  }

  std::string_view text_;
  const std::string& source_;
  size_t pos_ = 0;
  int line_ = 1;
  Token next_;
  bool peeked_ = false;
};

// ---- Parser ----

struct ObjectDraft {
  // Fields that need no lookup are written straight into the final record. References are kept as
  // names beside it, because the objects and materials they name may not have been read yet.
  SceneObjectRecord record;
  // Where the object was declared, kept for errors that only surface in Resolve, when its tokens
  // are long gone.
  int line = 0;
  std::string parent, target, emitter;
  std::vector<std::string> forces;
  std::vector<std::pair<std::string, SceneTransform>> bones;
  // Material: a name, a raw index, or none (the file's default, 0xFFFF).
  std::optional<std::string> materialName;
  // Holds a raw index or, for the word default, 0xFFFF. If several material fields were given,
  // Resolve prefers a name, then an index, then volumetric, regardless of their order in the text.
  std::optional<uint16_t> materialIndex;
  // Only a mark, because the index it stands for depends on the number of materials in the
  // finished scene block.
  bool volumetric = false;
  // Every draft carries both parameter sets, but Resolve passes this one on only for mapped lights
  // and the next only for particles.
  MAPPEDLIGHTPARAMS light;
  PARTICLESPARAMS particles;
};

// Maps the kind words to the type numbers stored in the records. ParseObject and Resolve test
// these numbers directly, so a change here must be matched there.
const std::map<std::string, uint8_t>& Kinds() {
  static const std::map<std::string, uint8_t> kinds = {
      {"group", 0},   {"mesh", 2},         {"skinned", 3}, {"billboard", 4},    {"camera", 5},    {"omni", 6},
      {"mapped-light", 7}, {"spot", 8},    {"directional", 9}, {"force", 10}, {"particles", 11},
  };
  return kinds;
}

class Parser {
 public:
  Parser(std::string_view text, const std::string& source) : lex_(text, source) {}

  void ParseFile(SceneDescription& out) {
    // Empty text, or text with only comments, is valid and adds nothing.
    while (lex_.Peek().kind != Token::End) {
      const Token t = Word();
      if (t.text == "scene") {
        ParseScene(out);
      } else if (t.text == "geometry") {
        ParseGeometry(out);
      } else {
        lex_.Fail(t.line, "expected scene or geometry, found " + t.text);
      }
    }
  }

 private:
  // ---- Basic tokens ----
  Token Word() {
    Token t = lex_.Next();
    if (t.kind != Token::Word) lex_.Fail(t.line, "expected a word, found " + Describe(t));
    return t;
  }
  std::string String() {
    Token t = lex_.Next();
    if (t.kind != Token::String) lex_.Fail(t.line, "expected a quoted string, found " + Describe(t));
    return t.text;
  }
  double Number() {
    Token t = lex_.Next();
    if (t.kind != Token::Number) lex_.Fail(t.line, "expected a number, found " + Describe(t));
    return t.number;
  }
  float Float() { return static_cast<float>(Number()); }
  int64_t Integer(int64_t min, int64_t max) {
    Token t = lex_.Next();
    // The spelling counts, so 5.0 is refused where an integer is wanted even though its value is
    // whole.
    if (t.kind != Token::Number || !t.integral) lex_.Fail(t.line, "expected an integer, found " + Describe(t));
    // The comparison is made in double, which holds the bounds passed in this parser exactly; the
    // largest is 0xFFFFFFFF. Checking before the cast keeps the conversion within range.
    if (t.number < static_cast<double>(min) || t.number > static_cast<double>(max))
      lex_.Fail(t.line, t.text + " is out of range " + std::to_string(min) + ".." + std::to_string(max));
    return static_cast<int64_t>(t.number);
  }
  int32_t Int32() { return static_cast<int32_t>(Integer(INT32_MIN, INT32_MAX)); }
  // The unsigned range lets a colour with its top byte set, such as 0xFF404040, through; Int32
  // would refuse it.
  uint32_t Colour() { return static_cast<uint32_t>(Integer(0, 0xFFFFFFFFll)); }
  uint8_t Byte() { return static_cast<uint8_t>(Integer(0, 255)); }
  Vec3 Vector() {
    const float x = Float(), y = Float(), z = Float();
    return {x, y, z};
  }
  void Open() {
    Token t = lex_.Next();
    if (t.kind != Token::Open) lex_.Fail(t.line, "expected {, found " + Describe(t));
  }
  // True (and consumed) when the block ends here.
  bool Closes() {
    const Token& t = lex_.Peek();
    // Running out of text inside a block is reported as a missing brace here, before the caller's
    // loop asks for another field.
    if (t.kind == Token::End) lex_.Fail(t.line, "missing }");
    if (t.kind != Token::Close) return false;
    lex_.Next();
    return true;
  }
  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case Token::End:
        return "the end of the text";
      case Token::String:
        // The quotes are put back, so a message shows whether a string or a bare word was found.
        return "\"" + t.text + "\"";
      default:
        return t.text;
    }
  }

  // ---- Controllers ----
  uint8_t KeyType() {
    const Token t = Word();
    if (t.text == "bezier") return BEZIER;
    if (t.text == "step") return STEP;
    if (t.text == "linear") return LINEAR;
    if (t.text == "hermite") return HERMITE;
    lex_.Fail(t.line, "unknown key type " + t.text);
  }

  // "keys [loop] { key TIME TYPE VALUE [C1 C2] ... }" or a number (a constant).
  ScalarTrack Scalar() {
    ScalarTrack track;
    if (lex_.Peek().kind == Token::Number) {
      // A constant becomes a one-key track: 0.5 gives a single step key at time 0 with the value
      // 0.5, so users of a track need no separate case for constants.
      track.keys.push_back({0, {STEP, Float(), 0, 0}});
      return track;
    }
    const Token t = Word();
    if (t.text != "keys") lex_.Fail(t.line, "expected a number or keys, found " + t.text);
    // The word loop is looked at before it is taken, because it is optional and the opening brace
    // may come instead.
    if (lex_.Peek().kind == Token::Word && lex_.Peek().text == "loop") {
      lex_.Next();
      track.loop = true;
    }
    Open();
    while (!Closes()) {
      const Token k = Word();
      if (k.text != "key") lex_.Fail(k.line, "expected key, found " + k.text);
      TimedKey1D key;
      key.time = Int32();
      key.key.type = KeyType();
      key.key.value = Float();
      // Only these two types carry two extra values: "key 0 bezier 1 0.2 0.3" sets value 1, value1
      // 0.2 and value2 0.3. For step and linear the next token must already be another key or the
      // closing brace.
      if (key.key.type == BEZIER || key.key.type == HERMITE) {
        key.key.value1 = Float();
        key.key.value2 = Float();
      }
      track.keys.push_back(key);
    }
    return track;
  }

  // "keys [loop] [order N] { key TIME TYPE X Y Z [C1 C2] ... }",
  // "axes [order N] { x SCALAR y SCALAR z SCALAR }" or three numbers (a constant).
  VectorTrack Vector3Track() {
    VectorTrack track;
    if (lex_.Peek().kind == Token::Number) {
      // Three plain numbers become one step key at time 0, as in Scalar.
      track.keys.push_back({0, {STEP, Vector(), {}, {}}});
      return track;
    }
    const Token t = Word();
    if (t.text != "keys" && t.text != "axes") lex_.Fail(t.line, "expected numbers, keys or axes, found " + t.text);
    // Decides how the rest is read: with keys each entry holds a full vector, with axes each entry
    // holds a scalar track of its own.
    track.separate = t.text == "axes";
    // Options may come in either order before the brace. A loop is refused for axes at this level,
    // because each axis brings its own loop through Scalar.
    while (lex_.Peek().kind == Token::Word) {
      const Token option = Word();
      if (option.text == "loop" && !track.separate) {
        track.loop = true;
      } else if (option.text == "order") {
        track.upperBits = static_cast<uint8_t>(Integer(0, 15));
      } else {
        lex_.Fail(option.line, "unexpected " + option.text);
      }
    }
    Open();
    while (!Closes()) {
      const Token k = Word();
      if (track.separate) {
        const int axis = k.text == "x" ? 0 : k.text == "y" ? 1 : k.text == "z" ? 2 : -1;
        if (axis < 0) lex_.Fail(k.line, "expected x, y or z, found " + k.text);
        // An axis that is not mentioned keeps its default track, and one given twice keeps the
        // later track.
        track.axes[axis] = Scalar();
        continue;
      }
      if (k.text != "key") lex_.Fail(k.line, "expected key, found " + k.text);
      TimedKey3D key;
      key.time = Int32();
      key.key.type = KeyType();
      key.key.value = Vector();
      if (key.key.type == BEZIER || key.key.type == HERMITE) {
        key.key.value1 = Vector();
        key.key.value2 = Vector();
      }
      track.keys.push_back(key);
    }
    return track;
  }

  // ---- Transforms ----
  bool TransformField(const std::string& field, SceneTransform& t) {
    // Returns false without reading anything when the name is not a transform field, so the caller
    // can go on to try its other fields with the same word.
    if (field == "position") {
      t.position = Vector();
    } else if (field == "rotation") {
      // A rotation takes four numbers, the axis first and then the angle.
      t.axis = Vector();
      t.angle = Float();
    } else if (field == "scale") {
      t.scale = Vector();
    } else {
      return false;
    }
    return true;
  }

  SceneTransform TransformBlock() {
    // Fields left out keep the defaults of SceneTransform.
    SceneTransform t;
    Open();
    while (!Closes()) {
      const Token f = Word();
      if (!TransformField(f.text, t)) lex_.Fail(f.line, "expected position, rotation or scale, found " + f.text);
    }
    return t;
  }

  // ---- Materials ----
  bool MaterialPackField(const std::string& f, MATERIALPARAMS& m) {
    // Like TransformField, this returns false with no token consumed for a name it does not know,
    // which ParseMaterial then reports. The names ParseMaterial tests first, such as diffuse and
    // texture1, never arrive here.
    if (f == "texture2") m.texture2 = String();
    else if (f == "texture3") m.texture3 = String();
    else if (f == "material_type") m.material_type = Int32();
    else if (f == "surface_type") m.surface_type = Int32();
    else if (f == "translucency_type") m.translucency_type = Int32();
    else if (f == "translucency_base") m.translucency_base = Int32();
    else if (f == "pixel_shader") m.pixel_shader = String();
    else if (f == "vertex_shader") m.vertex_shader = String();
    else if (f == "texcoord1") m.texcoord1 = Int32();
    else if (f == "texcoord2") m.texcoord2 = Int32();
    else if (f == "texcoord3") m.texcoord3 = Int32();
    else if (f == "ps_ctrl1") m.ps_ctrl1 = ToController(Scalar());
    else if (f == "ps_ctrl2") m.ps_ctrl2 = ToController(Scalar());
    else if (f == "vs_ctrl1") m.vs_ctrl1 = ToController(Scalar());
    else if (f == "vs_ctrl2") m.vs_ctrl2 = ToController(Scalar());
    else if (f == "specular") m.specular = Colour();
    else if (f == "emissive") m.emissive = Colour();
    else if (f == "power") m.power = Float();
    else return false;
    return true;
  }

  // Builds the runtime controller stored in the material parameters from a parsed track, carrying
  // over its keys and loop flag.
  static Controller1D ToController(const ScalarTrack& track) {
    std::vector<TimedKey1D> keys = track.keys;
    Controller1D c(keys);
    c.SetLoop(track.loop);
    return c;
  }

  // One material in its two stored forms: record goes into the scene file, pack into the parameter
  // list. Name, first texture, diffuse and ambient are read into record only, and Resolve copies
  // them into pack.
  struct MaterialDraft {
    SceneMaterialRecord record;
    MATERIALPARAMS pack;
  };

  MaterialDraft ParseMaterial(const std::string& name) {
    MaterialDraft d;
    d.record.name = name;
    Open();
    while (!Closes()) {
      const Token f = Word();
      if (f.text == "diffuse" || f.text == "ambient") {
        auto& bytes = f.text == "diffuse" ? d.record.diffuse : d.record.ambient;
        // Exactly three bytes are read, in the order red, green, blue that Resolve relies on when
        // packing them.
        for (uint8_t& b : bytes) b = Byte();
      } else if (f.text == "texture" || f.text == "texture1") {
        d.record.texture = String();
      } else if (f.text == "opacity") {
        d.record.opacity = Scalar();
      } else if (!MaterialPackField(f.text, d.pack)) {
        lex_.Fail(f.line, "unknown material field " + f.text);
      }
    }
    return d;
  }

  // ---- Objects ----
  bool ParticleField(const std::string& f, PARTICLESPARAMS& p) {
    // The field is called rotation_speed in the text although it fills rotation, because
    // ParseObject tries the transform fields first and takes the word rotation as the object's
    // orientation.
    if (f == "initial_size") p.initial_size = Float();
    else if (f == "final_size") p.final_size = Float();
    else if (f == "max_particles") p.max_particles = Int32();
    else if (f == "birth_rate") p.birth_rate = Float();
    else if (f == "generator_shape") p.generator_shape = Int32();
    else if (f == "generator_size") p.generator_size = Float();
    else if (f == "min_lifetime") p.min_lifetime = Int32();
    else if (f == "max_lifetime") p.max_lifetime = Int32();
    else if (f == "fading_time") p.fading_time = Int32();
    else if (f == "brown") p.brown = Float();
    else if (f == "min_f_influence") p.min_f_influence = Float();
    else if (f == "max_f_influence") p.max_f_influence = Float();
    else if (f == "rotation_speed") p.rotation = Float();
    else return false;
    return true;
  }

  // Reads one object block into a draft, using the type number to decide which fields are allowed.
  // A field that exists but does not fit the kind gets a different error from an unknown one.
  ObjectDraft ParseObject(const std::string& name, uint8_t type, int line) {
    ObjectDraft d;
    d.line = line;
    SceneObjectRecord& r = d.record;
    r.type = type;
    r.name = name;
    // In terms of Kinds, these are mesh, skinned, billboard and particles.
    const bool renderable = type == 2 || type == 3 || type == 4 || type == 11;
    // These are camera, mapped-light, spot and directional. An omni light, type 6, is a light
    // without a target, so it accepts a colour but no roll.
    const bool hasTarget = type == 5 || type == 7 || type == 8 || type == 9;
    const bool light = type >= 6 && type <= 9;
    Open();
    while (!Closes()) {
      const Token f = Word();
      const std::string& k = f.text;
      auto refuse = [&] { lex_.Fail(f.line, k + " does not apply to this object"); };
      // Tried before everything else, so position, rotation and scale work for every kind of
      // object.
      if (TransformField(k, r.transform)) continue;
      if (k == "parent") {
        d.parent = String();
      } else if (k == "pivot") {
        r.pivot = TransformBlock();
      } else if (k == "animate") {
        const Token what = Word();
        if (what.text == "position") {
          r.position = Vector3Track();
        } else if (what.text == "rotation") {
          // Objects that can have a target take an animated roll in place of an animated rotation;
          // the branch for roll below applies the opposite test. A fixed rotation is still
          // accepted for them.
          if (hasTarget) lex_.Fail(what.line, "this object rolls: animate roll instead");
          r.rotation = Vector3Track();
        } else if (what.text == "scale") {
          r.scale = Vector3Track();
        } else if (what.text == "roll") {
          if (!hasTarget) lex_.Fail(what.line, "only cameras and aimed lights roll");
          r.roll = Scalar();
        } else if (what.text == "fov") {
          if (type != 5) lex_.Fail(what.line, "only cameras have a field of view");
          r.fieldOfViewTrack = Scalar();
        } else if (what.text == "colour") {
          if (!light) lex_.Fail(what.line, "only lights have a colour");
          r.colourTrack = Vector3Track();
        } else {
          lex_.Fail(what.line, "cannot animate " + what.text);
        }
      } else if (k == "material") {
        if (!renderable || type == 7) refuse();
        // The next token's kind selects the form: a quoted string is a material name, a number is
        // a raw index and a bare word is one of the two special cases. It is only peeked at, so
        // the branch can consume it with its own check.
        const Token& m = lex_.Peek();
        if (m.kind == Token::String) {
          d.materialName = String();
        } else if (m.kind == Token::Number) {
          d.materialIndex = static_cast<uint16_t>(Integer(0, 0xFFFF));
        } else {
          const Token w = Word();
          if (w.text == "default") d.materialIndex = 0xFFFF;
          else if (w.text == "volumetric") d.volumetric = true;
          else lex_.Fail(w.line, "expected a material name, an index, default or volumetric");
        }
      } else if (k == "flags") {
        if (!renderable) refuse();
        r.flags = Byte();
      } else if (k == "geometry") {
        if (type != 2 && type != 3) refuse();
        r.geometry = String();
      } else if (k == "bone") {
        if (type != 3) refuse();
        const std::string bone = String();
        // The name is read in a statement of its own, so it is certain to be taken from the text
        // before the transform block that follows it. The name stays text until Resolve finds the
        // object.
        d.bones.push_back({bone, TransformBlock()});
      } else if (k == "size") {
        if (type != 4) refuse();
        r.width = Float();
        r.height = Float();
      } else if (k == "target") {
        if (!hasTarget) refuse();
        d.target = String();
      } else if (k == "fov") {
        if (type != 5) refuse();
        r.fieldOfView = Float();
      } else if (k == "far") {
        if (type != 5) refuse();
        r.farPlane = Float();
      } else if (k == "colour") {
        if (!light) refuse();
        r.colour = Vector();
      } else if (k == "cone") {
        if (type != 7) refuse();
        // Stored in the scene record here; Resolve copies it into the light's parameters as well,
        // so both outputs carry the same angle.
        r.coneAngle = Float();
      } else if (k == "theta" || k == "phi") {
        if (type != 8) refuse();
        (k == "theta" ? r.theta : r.phi) = Float();
      } else if (k == "kind") {
        if (type != 10) refuse();
        const Token w = Word();
        if (w.text != "directional" && w.text != "point") lex_.Fail(w.line, "expected directional or point");
        r.forceKind = w.text == "directional" ? 0 : 1;
      } else if (k == "emitter") {
        if (type != 11) refuse();
        d.emitter = String();
      } else if (k == "force") {
        if (type != 11) refuse();
        d.forces.push_back(String());
      } else if (type == 7 && k == "texture") {
        d.light.texture = String();
      } else if (type == 7 && k == "light_type") {
        d.light.light_type = Int32();
      } else if (type == 7 && k == "blending_type") {
        // The texture, light_type and blending_type tests include the type, so on any other kind
        // these words fall through to the unknown field error.
        d.light.blending_type = Int32();
      } else if (!(type == 11 && ParticleField(k, d.particles))) {
        // For particles, the condition above has already read the field's value when ParticleField
        // knows the name; only a name unknown to it ends here.
        lex_.Fail(f.line, "unknown object field " + k);
      }
    }
    return d;
  }

  // ---- Scenes ----
  // Output names stay inside the output folder (the engine looks up no other name anyway).
  void CheckFileName(int line, const std::string& kind, const std::string& name) {
    if (name.empty()) lex_.Fail(line, kind + " name is empty");
    if (name[0] == '\\' || name[0] == '/') lex_.Fail(line, kind + " name " + name + " is an absolute path");
    size_t start = 0;
    while (start <= name.size()) {
      size_t end = name.find_first_of("\\/", start);
      if (end == std::string::npos) end = name.size();
      if (name.compare(start, end - start, "..") == 0)
        lex_.Fail(line, kind + " name " + name + " leaves the output folder");
      start = end + 1;
    }
  }

  void ParseScene(SceneDescription& out) {
    SceneDescription::SceneEntry entry;
    const int line = lex_.Peek().line;
    entry.file = String();
    CheckFileName(line, "scene", entry.file);
    for (const auto& s : out.scenes)
      if (s.file == entry.file) lex_.Fail(line, "scene " + entry.file + " is described twice");
    std::vector<MaterialDraft> materials;
    std::vector<ObjectDraft> objects;
    Open();
    while (!Closes()) {
      const Token f = Word();
      if (f.text == "version") {
        const int64_t v = Integer(0, 0xFFFF);
        if (v != kSceneVersionNoPivot && v != kSceneVersion) lex_.Fail(f.line, "version must be 0x0240 or 0x0250");
        entry.data.version = static_cast<uint16_t>(v);
      } else if (f.text == "length") {
        entry.data.animationLength = static_cast<uint32_t>(Integer(0, INT32_MAX));
      } else if (f.text == "fog_percentage") {
        entry.pack.params.fog_percentage = Int32();
      } else if (f.text == "bg_color") {
        entry.pack.params.bg_color = Colour();
      } else if (f.text == "fog_color") {
        entry.pack.params.fog_color = Colour();
      } else if (f.text == "ambient_color") {
        entry.pack.params.ambient_color = Colour();
      } else if (f.text == "material") {
        const std::string name = String();
        for (const auto& m : materials)
          if (m.record.name == name) lex_.Fail(f.line, "material " + name + " is described twice");
        materials.push_back(ParseMaterial(name));
      } else if (f.text == "object") {
        const std::string name = String();
        const Token kind = Word();
        auto it = Kinds().find(kind.text);
        if (it == Kinds().end()) lex_.Fail(kind.line, "unknown object kind " + kind.text);
        for (const auto& o : objects)
          if (o.record.name == name) lex_.Fail(f.line, "object " + name + " is described twice");
        objects.push_back(ParseObject(name, it->second, f.line));
      } else {
        lex_.Fail(f.line, "unknown scene field " + f.text);
      }
    }
    Resolve(entry, materials, objects);
    out.scenes.push_back(std::move(entry));
  }

  // Turns the drafts of one scene into the two forms kept in its entry: data for the scene file
  // and pack for the parameter list. Both index maps are complete before any draft is converted,
  // which is what makes forward references work.
  void Resolve(SceneDescription::SceneEntry& entry, std::vector<MaterialDraft>& materials,
               std::vector<ObjectDraft>& objects) {
    std::map<std::string, uint16_t> objectIndex;
    for (size_t i = 0; i < objects.size(); ++i) objectIndex[objects[i].record.name] = static_cast<uint16_t>(i);
    std::map<std::string, uint16_t> materialIndex;
    for (size_t i = 0; i < materials.size(); ++i) materialIndex[materials[i].record.name] = static_cast<uint16_t>(i);
    // One past the last described material: with three materials, numbered 0 to 2, a volumetric
    // object gets index 3.
    const uint16_t volumetric = static_cast<uint16_t>(materials.size());

    for (MaterialDraft& m : materials) {
      auto argb = [](const std::array<uint8_t, 3>& c) {
        // Packs three bytes under a full top byte: 255, 128, 0 becomes 0xFFFF8000.
        return 0xFF000000u | (static_cast<uint32_t>(c[0]) << 16) | (static_cast<uint32_t>(c[1]) << 8) | c[2];
      };
      // Starts from the fields ParseMaterial put into pack, then fills in the ones it kept in the
      // record. Both lists are appended in the same pass, so a material has the same index in
      // each.
      MATERIALPARAMS p = m.pack;
      p.orig_name = m.record.name;
      p.texture1 = m.record.texture;
      p.diffuse = argb(m.record.diffuse);
      p.ambient = argb(m.record.ambient);
      entry.pack.materials.push_back(p);
      entry.data.materials.push_back(m.record);
    }

    for (ObjectDraft& d : objects) {
      auto index = [&](const std::string& name, const char* what) -> uint16_t {
        auto it = objectIndex.find(name);
        // The error names the line where the object starts, since the line of the reference itself
        // is not kept.
        if (it == objectIndex.end()) lex_.Fail(d.line, std::string(what) + " " + name + " is not an object of the scene");
        return it->second;
      };
      SceneObjectRecord& r = d.record;
      // An empty name means that nothing was given, so the record keeps its default; writing an
      // empty string as the parent has the same effect.
      if (!d.parent.empty()) r.parent = index(d.parent, "parent");
      if (!d.target.empty()) r.target = index(d.target, "target");
      // The position of a link carries its meaning: the emitter comes first and forces follow in
      // the order written. Emitter 4 with forces 6 and 2 gives the links 4, 6, 2.
      if (!d.emitter.empty()) r.links.push_back(index(d.emitter, "emitter"));
      // Without an emitter the first force would land in the emitter's place, so this combination
      // is refused.
      if (!d.forces.empty() && d.emitter.empty()) lex_.Fail(d.line, "forces need an emitter first");
      for (const std::string& f : d.forces) r.links.push_back(index(f, "force"));
      for (const auto& [bone, transform] : d.bones) r.bones.push_back({index(bone, "bone"), transform});
      // With none of the three forms given, the record's default material stays.
      if (d.materialName) {
        auto it = materialIndex.find(*d.materialName);
        if (it == materialIndex.end()) lex_.Fail(d.line, "material " + *d.materialName + " is not described");
        r.material = it->second;
      } else if (d.materialIndex) {
        r.material = *d.materialIndex;
      } else if (d.volumetric) {
        r.material = volumetric;
      }
      // Parameters for mapped lights and for particles are collected in object order, so the
      // second such entry belongs to the second object of that kind, not to the object with index
      // 1.
      if (r.type == 7) {
        MAPPEDLIGHTPARAMS p = d.light;
        p.angle = r.coneAngle;
        entry.pack.mappedLights.push_back(p);
      }
      if (r.type == 11) entry.pack.particleSystems.push_back(d.particles);
      // The record is moved away, so this has to remain the last use of it in the loop.
      entry.data.objects.push_back(std::move(r));
    }
    entry.pack.params.filename = entry.file;
  }

  // ---- Geometry ----
  void ParseGeometry(SceneDescription& out) {
    const int line = lex_.Peek().line;
    std::pair<std::string, GeometryFileData> entry;
    entry.first = String();
    CheckFileName(line, "geometry", entry.first);
    for (const auto& g : out.geometries)
      if (g.first == entry.first) lex_.Fail(line, "geometry " + entry.first + " is described twice");
    GeometryFileData& g = entry.second;
    const size_t slash = entry.first.find_last_of("\\/");
    g.name = entry.first.substr(slash == std::string::npos ? 0 : slash + 1);
    g.name = g.name.substr(0, g.name.rfind('.'));
    Open();
    while (!Closes()) {
      const Token f = Word();
      const std::string& k = f.text;
      if (k == "name") {
        g.name = String();
      } else if (k == "faces") {
        g.faceSize = static_cast<int>(Integer(3, 4));
      } else if (k == "subdivide") {
        g.subdivisionLevel = static_cast<int>(Integer(0, 10));
      } else if (k == "weights") {
        g.weightsPerVertex = static_cast<int>(Integer(0, 3));
      } else if (k == "positions" || k == "normals") {
        auto& list = k == "positions" ? g.positions : g.normals;
        list.clear();
        Numbers(3, [&](const std::vector<double>& v) { list.push_back(ToVec3(v)); });
      } else if (k == "texcoords") {
        g.texcoords.clear();
        Numbers(2, [&](const std::vector<double>& v) {
          g.texcoords.push_back({static_cast<float>(v[0]), static_cast<float>(v[1])});
        });
      } else if (k == "colours") {
        g.colours.clear();
        Numbers(3, [&](const std::vector<double>& v) {
          std::array<uint8_t, 3> c{};
          for (int i = 0; i < 3; ++i) {
            if (v[i] < 0 || v[i] > 255 || v[i] != std::floor(v[i])) lex_.Fail(f.line, "colours are bytes 0..255");
            c[i] = static_cast<uint8_t>(v[i]);
          }
          g.colours.push_back(c);
        });
      } else if (k == "weight-values") {
        if (g.weightsPerVertex == 0) lex_.Fail(f.line, "give weights (1 to 3) before weight-values");
        g.weights.clear();
        Numbers(static_cast<size_t>(g.weightsPerVertex), [&](const std::vector<double>& v) {
          Vec3 w;
          for (size_t i = 0; i < v.size(); ++i) w[static_cast<int>(i)] = static_cast<float>(v[i]);
          g.weights.push_back(w);
        });
      } else if (k == "indices") {
        g.indices.clear();
        Numbers(1, [&](const std::vector<double>& v) {
          if (v[0] < 0 || v[0] > 65535 || v[0] != std::floor(v[0])) lex_.Fail(f.line, "indices are 0..65535");
          g.indices.push_back(static_cast<uint16_t>(v[0]));
        });
      } else if (k == "short") {
        const Token what = Word();
        const bool ranged = what.text != "normals";
        float range = 0;
        if (ranged && lex_.Peek().kind == Token::Number) range = Float();
        if (what.text == "positions") {
          g.shortPositions = true;
          g.positionRange = range;
        } else if (what.text == "texcoords") {
          g.shortTexcoords = true;
          g.texcoordRange = range;
        } else if (what.text == "normals") {
          g.shortNormals = true;
        } else {
          lex_.Fail(what.line, "short applies to positions, normals or texcoords");
        }
      } else if (k == "box") {
        Box(g, Vector());
      } else if (k == "plane") {
        const float w = Float(), h = Float();
        Plane(g, w, h);
      } else {
        lex_.Fail(f.line, "unknown geometry field " + k);
      }
    }
    if (g.positions.empty()) lex_.Fail(line, "geometry " + entry.first + " has no positions");
    if (g.faceSize == 3 && g.indices.empty() && g.subdivisionLevel == 0)
      lex_.Fail(line, "geometry " + entry.first + ": triangles need indices (the engine draws none without)");
    out.geometries.push_back(std::move(entry));
  }

  // Reads a braced list and calls add once for each complete group: six numbers in groups of three
  // give two calls, and a seventh is an error. The vector is reused between calls, so add must
  // copy what it needs.
  template <typename Add>
  void Numbers(size_t group, Add add) {
    Open();
    std::vector<double> values;
    while (!Closes()) {
      values.push_back(Number());
      if (values.size() == group) {
        add(values);
        values.clear();
      }
    }
    if (!values.empty())
      lex_.Fail(lex_.Peek().line, "a list of groups of " + std::to_string(group) + " numbers ends early");
  }

  static Vec3 ToVec3(const std::vector<double>& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
  }

  // A box of the given size about the origin: six outward quads, four vertices each.
  static void Box(GeometryFileData& g, Vec3 size) {
    // Positions, normals, texture coordinates, indices and face size are replaced, while colours
    // and weights given earlier stay.
    g.faceSize = 4;
    g.positions.clear();
    g.normals.clear();
    g.texcoords.clear();
    g.indices.clear();
    const Vec3 h = size * 0.5f;
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a) {
      for (float side : {1.0f, -1.0f}) {
        const Vec3 n = axes[a] * side;
        // Side flips n and u but not v, so the cross product of u and v equals n on both faces of
        // an axis. For the first axis, y × z gives x, and with side -1, -y × z gives -x.
        const Vec3 u = axes[(a + 1) % 3] * side;
        const Vec3 v = axes[(a + 2) % 3];
        const Vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        // Taken before the four corners are added. It runs 0, 4, 8 up to 20, making 24 vertices;
        // corners are not shared between faces, because each face needs its own normals and
        // texture coordinates.
        const uint16_t base = static_cast<uint16_t>(g.positions.size());
        for (const Vec2& c : corners) {
          const Vec3 p = n + u * c.x + v * c.y;
          // The corner lies on a cube from -1 to 1 and is stretched by the half size. For size 2,
          // 4, 6 the first corner 1, -1, -1 becomes 1, -2, -3.
          g.positions.push_back({p.x * h.x, p.y * h.y, p.z * h.z});
          g.normals.push_back(n);
          // The second coordinate is flipped, so it grows as v falls: corner -1, -1 maps to 0, 1
          // and corner 1, 1 maps to 1, 0.
          g.texcoords.push_back({(c.x + 1) * 0.5f, (1 - c.y) * 0.5f});
        }
        // u × v = n: the corners run clockwise seen from outside (front faces).
        for (int i = 0; i < 4; ++i) g.indices.push_back(static_cast<uint16_t>(base + i));
      }
    }
  }

  // A w × h quad in the xy plane facing −z.
  static void Plane(GeometryFileData& g, float w, float h) {
    g.faceSize = 4;
    // The order is lower left, upper left, upper right, lower right, and the texture coordinates
    // below follow the same order. A width of 2 and height of 1 start at -1, -0.5.
    g.positions = {{-w / 2, -h / 2, 0}, {-w / 2, h / 2, 0}, {w / 2, h / 2, 0}, {w / 2, -h / 2, 0}};
    g.normals.assign(4, Vec3{0, 0, -1});
    g.texcoords = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    g.indices = {0, 1, 2, 3};
  }

  Lexer lex_;
};

}  // namespace

// Adds the scenes and geometries of text to out, using source only in error messages. If an error
// is thrown, blocks completed before it remain in out, so a caller that wants all or nothing
// should parse into a fresh description.
void ParseSceneDescription(std::string_view text, const std::string& source, SceneDescription& out) {
  Parser(text, source).ParseFile(out);
}

void CheckBuiltContent(const SceneDescription& description) {
  FileTable files;
  for (auto& [name, bytes] : BuildContent(description, true)) files.Insert(NormaliseFileName(name)) = std::move(bytes);
  SceneList list;
  list.LoadList(files);
}

// Returns pairs of file name and bytes: the scenes first, then the geometries, each in the order
// described, and last the optional list.
std::vector<std::pair<std::string, std::vector<uint8_t>>> BuildContent(const SceneDescription& description,
                                                                       bool withList) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  std::vector<std::pair<std::string, ScenePackData>> packs;
  for (const auto& s : description.scenes) {
    files.push_back({s.file, WriteSceneFile(s.data)});
    packs.push_back({s.file, s.pack});
  }
  for (const auto& [name, mesh] : description.geometries) files.push_back({name, WriteGeometryFile(mesh)});
  // The list is built from the parameter packs of all scenes together, so it is left out when
  // there are none, even if asked for.
  if (withList && !description.scenes.empty()) {
    const std::string list = FormatSceneList(packs);
    files.push_back({"scenes.bin", std::vector<uint8_t>(list.begin(), list.end())});
  }
  return files;
}

}  // namespace kes
