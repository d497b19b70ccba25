// The particle functions of kx: their arguments and errors, systems made at run time, their
// death and self-deletion, and a long seeded run of systems created and killed by a script and
// drawn by the renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SceneScriptTesting.h"
#include "platform/DebugLog.h"
#include "render/TextureManager.h"
#include "scene/SceneDescription.h"
#include "scene/ScenePreview.h"
#include "scene/SceneRenderer.h"

namespace kes::testing {
namespace {

using ParticleFunctions = SceneScriptTest;

// Each call is pasted between the brackets of kes_raises, so function and arguments are separated
// by commas. The first table runs before SelectScene and shows the order of the checks: a
// malformed call gets its TypeError even without a scene, and a well-formed one is then refused
// for the missing scene.
TEST_F(ParticleFunctions, ArgumentsAndErrors) {
  struct Case {
    const char* call;
    const char* error;
  };
  const Case unselected[] = {
      {"kx.CreateParticleSystem, 'stone'", "RuntimeError: No scene has been selected"},
      {"kx.InitiateParticlesDeath, 'x'", "RuntimeError: No scene has been selected"},
      {"kx.CreateParticleSystem", "TypeError: CreateParticleSystem() missing required argument 'material_name' (pos 1)"},
      {"kx.CreateParticleSystem, 'stone', nope=1",
       "TypeError: 'nope' is an invalid keyword argument for CreateParticleSystem()"},
      {"kx.CreateParticleSystem, 'stone', max_particles=1.5", "TypeError: 'float' object cannot be interpreted as an integer"},
      {"kx.InitiateParticlesDeath, 1", "TypeError: InitiateParticlesDeath() argument 1 must be str, not int"},
  };
  for (const Case& c : unselected) EXPECT_EQ(Py("kes_raises(" + std::string(c.call) + ")"), c.error) << c.call;
  ASSERT_EQ(Py("kx.SelectScene('level.scn')"), "1");
  // With a scene selected, the same two functions get as far as looking up the name, so a wrong
  // name now gives a message of its own.
  const Case selected[] = {
      {"kx.CreateParticleSystem, 'nope'", "RuntimeError: Material does not exist"},
      {"kx.InitiateParticlesDeath, 'nope'", "RuntimeError: Particle system not found"},
      {"kx.InitiateParticlesDeath, 'ball'", "RuntimeError: Particle system not found"},
  };
  for (const Case& c : selected) EXPECT_EQ(Py("kes_raises(" + std::string(c.call) + ")"), c.error) << c.call;
  EXPECT_EQ(Level().objectsByName.size(), 7u) << "a refused system is not added";
}

TEST_F(ParticleFunctions, CreatedSystemTakesItsParametersByPositionAndKeyword) {
  // The fifteen numbers passed by position all differ, so two parameters swapped on the way to
  // PARTICLESPARAMS would show up below. The second call names the material by keyword and skips
  // most parameters to reach the defaults.
  Run("kx.SelectScene('level.scn')\n"
      "a = kx.CreateParticleSystem('glass', 1.5, 2.5, 7, 20.0, 1.0, 3, 4.0, 100, 200, 50, 0.5, 0.25, 0.75, 90.0, 5000)\n"
      "b = kx.CreateParticleSystem(material_name='stone', lifetime=300, max_particles=3)\n");
  const std::string a = Py("a"), b = Py("b");
  ASSERT_EQ(a.rfind("obj", 0), 0u) << a;
  // The cast is to a reference, so an object of another type throws std::bad_cast here instead of
  // leaving a null pointer for the checks below.
  auto& pa = dynamic_cast<Particles&>(Find(a));
  const PARTICLESPARAMS& p = pa.params;
  EXPECT_EQ(p.initial_size, 1.5f);
  EXPECT_EQ(p.final_size, 2.5f);
  EXPECT_EQ(p.max_particles, 7);
  EXPECT_EQ(p.birth_rate, 20.0f);
  EXPECT_EQ(p.birth_rate_decay, 1.0f);
  EXPECT_EQ(p.generator_shape, 3);
  EXPECT_EQ(p.generator_size, 4.0f);
  EXPECT_EQ(p.min_lifetime, 100);
  EXPECT_EQ(p.max_lifetime, 200);
  EXPECT_EQ(p.fading_time, 50);
  EXPECT_EQ(p.brown, 0.5f);
  EXPECT_EQ(p.min_f_influence, 0.25f);
  EXPECT_EQ(p.max_f_influence, 0.75f);
  EXPECT_EQ(p.rotation, 90.0f);
  EXPECT_EQ(p.lifetime, 5000);
  EXPECT_TRUE(pa.isClone);
  EXPECT_EQ(pa.emitter, nullptr);
  EXPECT_TRUE(pa.directionalForces.empty() && pa.pointForces.empty());
  // The material decides the draw list: the glass system must be among the translucent objects and
  // the stone one among the opaque.
  const Scene& s = Level();
  EXPECT_NE(std::find(s.translucent.begin(), s.translucent.end(), &pa), s.translucent.end()) << "glass";
  auto& pb = dynamic_cast<Particles&>(Find(b));
  EXPECT_EQ(pb.params.lifetime, 300);
  EXPECT_EQ(pb.params.max_particles, 3);
  EXPECT_EQ(pb.params.initial_size, 10.0f) << "defaults for the rest";
  EXPECT_EQ(pb.params.birth_rate, 50.0f);
  EXPECT_NE(std::find(s.opaque.begin(), s.opaque.end(), &pb), s.opaque.end()) << "stone";
  // Two systems exist by now, yet this list stays empty: systems made by a script are found by
  // name and through the draw lists, not here.
  EXPECT_TRUE(s.particleSystems.empty());
}

// Death takes three stages: the script marks the system as dying, a later Step returns true once
// it is finished, and the statement from DeleteStatement, run as a script, removes the object. The
// birth rate of 0 means that no new particles can prolong the death.
TEST_F(ParticleFunctions, DyingSystemDeletesItselfThroughItsStatementAndIsGoneForScripts) {
  Run("kx.SelectScene('level.scn')\n"
      "p = kx.CreateParticleSystem('stone', birth_rate=0.0)\n"
      "kx.InitiateParticlesDeath(p)\n");
  // The name is copied before the deletion, because the checks after it can no longer go through
  // the system reference.
  const std::string name = Py("p");
  auto& system = dynamic_cast<Particles&>(Find(name));
  EXPECT_TRUE(system.dying);
  MatrixStack stack;
  system.ApplyTransform(0, stack);
  // The first step, at time 0, does not yet report the end; the one after the transform at time 40
  // does. Step itself removes nothing, it only tells the caller.
  EXPECT_FALSE(system.Step(MotherOfAll::Global()));
  system.ApplyTransform(40, stack);
  ASSERT_TRUE(system.Step(MotherOfAll::Global()));
  // Emptied so that the next check sees only what the delete statement itself logs.
  log.text.clear();
  RunSceneScript(system.DeleteStatement());
  EXPECT_EQ(log.text, "");
  EXPECT_EQ(Level().FindObject(name), nullptr);
  EXPECT_EQ(Py("'" + name + "' in kx.GetObjectNames()"), "False");
  EXPECT_EQ(Py("kes_raises(kx.InitiateParticlesDeath, p)"), "RuntimeError: Particle system not found");
  EXPECT_EQ(Py("kes_raises(kx.DeleteObject, p)"), "RuntimeError: No such object (" + name + ")");
}

// A scene drawn by a headless device with the host's scene functions acting on it.
class ParticleRun : public HostTest {
 protected:
  // The scene is built from text into an in-memory file table together with a texture list and a 4
  // by 4 white texture. The preview has to exist before the host starts, because the script
  // services take a pointer to its scene list. The log is emptied last, so that messages from
  // loading do not count in the test.
  void SetUp() override {
    SetLogToStderr(false);
    SceneDescription d;
    ParseSceneDescription(
        "scene \"s\" {\n  length 100000\n"
        "  material \"spark\" { texture \"tex.dds\" material_type 10 translucency_type 1 translucency_base 1 }\n"
        "  material \"dust\" { texture \"tex.dds\" translucency_type 2 translucency_base 1 }\n"
        "  object \"t\" group {}\n"
        "  object \"cam\" camera { position 0 0 -50 target \"t\" far 1000 }\n"
        "  object \"f\" force { position 0 1 0 kind point }\n"
        "  object \"loaded\" particles { material \"spark\" emitter \"f\" force \"f\" max_particles 20 }\n}\n",
        "run.scene", d);
    for (auto& [name, bytes] : BuildContent(d, true)) content.Insert(LowerCaseName(name)) = std::move(bytes);
    TEXTUREPARAMS tex;
    tex.filename = "tex.dds";
    tex.compression = 0;
    const std::string list = WriteTextureList({tex});
    content.Insert("textures.bin").assign(list.begin(), list.end());
    content.Insert("tex.dds") = MakeArgbDds(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF));
    preview = std::make_unique<ScenePreview>(content, 64, 64);
    ScriptServices services;
    services.scenes = &preview->Scenes();
    Start({}, std::move(services));
    log.text.clear();
  }
  // The host is shut down first, since its services point into the scene list that the preview
  // owns.
  void TearDown() override {
    HostTest::TearDown();
    preview.reset();
    SetLogToStderr(true);
  }

  FileTable content;
  std::unique_ptr<ScenePreview> preview;
};

// The parameters are drawn from ranges that include awkward values: a limit of 0 particles,
// negative minimum lifetimes, a minimum above the maximum, and negative decay. The fixed seed
// makes each run take the same decisions.
TEST_F(ParticleRun, SeededSystemsCreatedAndKilledByAScriptNeverDrawANaNAndLeaveNothing) {
  // A branch whose condition on live fails falls through to the next. With r = 0.3 and 40 live
  // systems, nothing is created and a random one starts dying instead; with r = 0.5 and none live,
  // the last branch applies and 'loaded' is told to die. Filtering live by the object names first
  // drops the systems that have deleted themselves, so the script does not address them again.
  ScriptHost::RunStatement(
      "import random\n"
      "rng = random.Random(20)\n"
      "kx.SelectScene('s')\n"
      "live = []\n"
      "counts = {'made': 0, 'killed': 0}\n"
      "def frame():\n"
      "    names = kx.GetObjectNames()\n"
      "    live[:] = [n for n in live if n in names]\n"
      "    r = rng.random()\n"
      "    if r < 0.4 and len(live) < 40:\n"
      "        counts['made'] += 1\n"
      "        live.append(kx.CreateParticleSystem(rng.choice(['spark', 'dust']),\n"
      "            initial_size=rng.uniform(0, 3), final_size=rng.uniform(0, 3),\n"
      "            max_particles=rng.randint(0, 60), birth_rate=rng.uniform(0, 400),\n"
      "            birth_rate_decay=rng.uniform(-5, 50), generator_size=rng.uniform(0, 5),\n"
      "            min_lifetime=rng.randint(-10, 400), max_lifetime=rng.randint(0, 900),\n"
      "            fading_time=rng.randint(0, 500), brown=rng.uniform(0, 20),\n"
      "            min_f_influence=rng.uniform(-2, 2), max_f_influence=rng.uniform(-2, 2),\n"
      "            rotation=rng.uniform(-720, 720), lifetime=rng.choice([0, rng.randint(1, 2000)])))\n"
      "    elif r < 0.7 and live:\n"
      "        kx.InitiateParticlesDeath(rng.choice(live))\n"
      "    elif r < 0.8 and live:\n"
      "        counts['killed'] += 1\n"
      "        kx.DeleteObject(live.pop(rng.randrange(len(live))))\n"
      "    elif r < 0.85:\n"
      "        kx.InitiateParticlesDeath('loaded')\n");
  ASSERT_EQ(log.text, "");
  Scene& scene = *preview->Scenes().FindScene("s");
  std::vector<Particles::Quad> quads;
  size_t drawn = 0;
  // Time advances by 33 a frame: frames 1 to 12 bring it to 396, frame 13 leaves it there, and
  // frame 96 sets it back to 50. The script acts before each draw.
  for (int32_t frame = 0, time = 0; frame < 600; ++frame) {
    ScriptHost::RunStatement("frame()");
    // Now and then the scene loops back, or time stands still.
    time = frame % 97 == 96 ? 50 : time + (frame % 13 == 0 ? 0 : 33);
    preview->Render(scene, time, 0);
    for (RenderableObject* r : scene.translucent) {
      if (r->Kind() != ObjectKind::Particles) continue;
      const auto& p = static_cast<const Particles&>(*r);
      // The limit is raised to at least 0 before comparing, so a negative max_particles would
      // count as no particles.
      ASSERT_LE(p.liveCount, std::max(p.params.max_particles, 0));
      p.BuildQuads({1, 0, 0}, {0, -1, 0}, {0, 0, -1}, quads);
      drawn += quads.size();
      for (const Particles::Quad& q : quads)
        for (const Vec3& c : q.corners) ASSERT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
    }
  }
  EXPECT_GT(drawn, 1000u) << "the run drew particles";
  // One more call refreshes live, because the last draw may have let systems delete themselves
  // after the script had filtered its list.
  ScriptHost::RunStatement("frame()");
  // What was made and is neither killed by the script nor still live must have deleted itself: 200
  // made, 30 killed and 10 live would leave 160.
  const int selfDeleted = std::stoi(Py("counts['made'] - counts['killed'] - len(live)"));
  EXPECT_GT(selfDeleted, 20) << "systems that deleted themselves";
  // The loaded system died but stays (it cannot delete itself: reported once).
  EXPECT_NE(scene.FindObject("loaded"), nullptr);
  EXPECT_NE(log.text.find("Only clones can be destroyed (loaded)"), std::string::npos) << log.text;
  // A delete statement run for a system that kx.DeleteObject had already removed would log this
  // message.
  EXPECT_EQ(log.text.find("No such object"), std::string::npos) << "no system deleted twice";
  EXPECT_TRUE(PendingSceneScripts().empty());
}

}  // namespace
}  // namespace kes::testing
