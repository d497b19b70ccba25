; Diffuse lighting from the first scene light, for rigid meshes.
; v0 position, v3 normal, v7 texture coordinates.
; c0-c3 world (transposed), c16-c19 world x view x projection (transposed),
; c30 light 0 direction (w = 0), c31 light 0 diffuse x material diffuse,
; c41 material ambient x scene ambient + emissive.
vs.1.1
m4x4 oPos, v0, c16
m3x3 r0.xyz, v3, c0
dp3 r1.x, r0, r0
rsq r1.x, r1.x
mul r0.xyz, r0, r1.x
dp3 r2.x, r0, -c30
max r2.x, r2.x, c30.w
mul r3, c31, r2.x
add oD0, r3, c41
mov oT0.xy, v7
