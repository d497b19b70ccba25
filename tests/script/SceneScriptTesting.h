#pragma once
// A host whose scene list holds one small scene written by the scene writer:
//   cam, cam2       cameras
//   ball            mesh at (1, 2, 3), material "stone"
//   paddle          mesh at (10, 0, 0), material "stone"
//     knob          mesh at (0, 1, 0) below paddle
//   lamp            omni light
//   group           plain node
// Materials: "stone" (opaque), "glass" (translucent). No scene is selected at the start; the
// constants of kx are in the main namespace.
#include <string>
#include <vector>

#include "ScriptTesting.h"
#include "scene/GeometryWriter.h"
#include "scene/SceneList.h"
#include "scene/SceneWriter.h"

namespace kes::testing {

class SceneScriptTest : public HostTest {
 protected:
  void SetUp() override {
    SceneFileData level;
    SceneMaterialRecord stone, glass;
    stone.name = "stone";
    glass.name = "glass";
    level.materials = {stone, glass};
    auto object = [](uint8_t type, const char* name, Vec3 position, uint16_t parent = 0xFFFF) {
      SceneObjectRecord o;
      o.type = type;
      o.name = name;
      o.parent = parent;
      o.transform.position = position;
      if (type == 2) {
        o.geometry = "tri.geo";
        o.material = 0;
      }
      return o;
    };
    level.objects = {object(5, "cam", {}),           object(5, "cam2", {}),
                     object(2, "ball", {1, 2, 3}),   object(2, "paddle", {10, 0, 0}),
                     object(2, "knob", {0, 1, 0}, 3), object(6, "lamp", {0, 5, 0}),
                     object(0, "group", {})};
    Add("level.scn", WriteSceneFile(level));

    GeometryFileData tri;
    tri.name = "tri";
    tri.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Add("tri.geo", WriteGeometryFile(tri));

    ScenePackData pack;
    MATERIALPARAMS glassParams;
    glassParams.orig_name = "glass";
    glassParams.translucency_type = 2;
    pack.materials = {glassParams};
    const std::string list = FormatSceneList({{"level.scn", pack}});
    Add("scenes.bin", std::vector<uint8_t>(list.begin(), list.end()));
    scenes.LoadList(sceneFiles);
    log.text.clear();

    ScriptServices services;
    services.scenes = &scenes;
    Start({}, std::move(services));
    ScriptHost::RunStatement("from kx import *");
  }
  void TearDown() override {
    HostTest::TearDown();
    scenes.UnloadAll();
  }

  Scene& Level() { return *scenes.FindScene("level.scn"); }
  Object& Find(const std::string& name) {
    Object* o = Level().FindObject(name);
    if (!o) throw std::runtime_error("no object " + name);
    return *o;
  }
  // Runs statements in the main namespace; a failure shows up in the log.
  void Run(const std::string& statements) {
    log.text.clear();
    ScriptHost::RunStatement(statements);
    ASSERT_EQ(log.text, "") << statements;
  }

  void Add(const std::string& name, std::vector<uint8_t> bytes) { sceneFiles.Insert(name) = std::move(bytes); }

  FileTable sceneFiles;
  SceneList scenes;
};

}  // namespace kes::testing
