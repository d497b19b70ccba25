#pragma once
// A loaded scene: its object tree (owned through the roots), the lists the renderer walks,
// the name registry, its materials and its parameters.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/Records.h"
#include "scene/Hooks.h"
#include "scene/Material.h"
#include "scene/Object.h"
#include "scene/Params.h"

namespace kes {

class Scene {
 public:
  Scene() = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  // Releases the recorded states, destroys the tree and drops the collision detector.
  ~Scene();

  // ---- Lookup ----
  Object* FindObject(const std::string& name) const;
  // Every registered name, byte-wise ascending.
  std::vector<std::string> ListObjectNames() const;
  // Index into materials of the material whose orig_name is name, or -1.
  int FindMaterial(const std::string& name) const;

  // ---- Changes made by scripts ----
  // Copies source (and, when recursive, its subtree) under a free name next to it. None when
  // there is no source or it cannot be cloned.
  Object* CloneObject(Object* source, bool recursive);
  // candidate when it is free; otherwise the next free name of the clone naming: a name whose
  // part after its last "." is all digits counts that number up, any other gets ".0".
  std::string FreeName(std::string candidate) const;
  // "obj" + a signed random number, not yet registered.
  std::string MakeUniqueName() const;
  // Registers an object made at run time as a root. Throws "Invalid clone object added to
  // scene" unless it is a clone, "Object with this name already exists" for a taken name.
  Object* AddObject(std::unique_ptr<Object> object);
  // Deletes a clone and its subtree. Throws "No such object" or "Only clones can be destroyed".
  void DeleteObject(const std::string& name);
  // Deletes every clone.
  void DeleteCopies();
  // Moves object under newParent (a root when null). False for no object, an object that is
  // not attached, or a new parent that is the object itself or lies below it.
  bool SetParent(Object* object, Object* newParent);
  // An empty parent name makes the child a root; an unknown parent name answers false.
  bool SetParentByName(const std::string& parentName, const std::string& childName);
  // Throws "Object does not exist", "Object is not renderable", "Material does not exist".
  void SetMaterial(Object* object, const std::string& materialName);
  // Moves renderables between opaque and translucent by their materials, keeping order,
  // and drops the recorded states.
  void SortRenderables();

  // ---- Transforms ----
  // Updates every root's subtree at time.
  void UpdateAllTransforms(int32_t time);

  // ---- States ----
  // Releases the scene's and every material's recorded states and marks them stale.
  void ReleaseStates();

  // The counter that numbers clones, shared by all scenes; it wraps past the int range.
  static int& CloneCounter();

  std::vector<Camera*> cameras;
  std::vector<Light*> lights;
  std::vector<MappedLight*> mappedLights;
  std::vector<RenderableObject*> opaque;
  std::vector<RenderableObject*> translucent;
  std::vector<std::unique_ptr<Object>> roots;
  std::vector<Particles*> particleSystems;
  std::vector<RenderableObject*> cubeMapObjects;
  std::map<std::string, Object*, ByteLess> objectsByName;
  std::vector<std::unique_ptr<Material>> materials;
  std::shared_ptr<ObjectDetector> collisionDetector;
  int32_t lastTime = -1;
  int maxBones = 0;
  int32_t animationLength = 0;
  int endBehaviour = 0;
  // Start time (ms) of the scene-drawing effect that showed the scene last: read through
  // timeReference while that effect lives, kept by value in startTime once it is gone (0
  // until one shows the scene).
  int32_t startTime = 0;
  const int32_t* timeReference = nullptr;
  int32_t StartTime() const { return timeReference ? *timeReference : startTime; }
  // Tells scenes apart that share a name or an address: unique over the program's run.
  const uint64_t serial = NextSerial();
  SCENEPARAMS params;
  StateBlockHandle stateBlocks[2];
  bool statesDirty = true;

 private:
  static uint64_t NextSerial();
  // Appends to opaque or translucent by the object's material (renderables only).
  void AddRenderable(Object* object);
  // sourceName + "." + the clone counter, which then counts up.
  static std::string NextCloneName(const std::string& sourceName);
  // Registers the clone under a free name and attaches it under parent (a root when null).
  Object* AttachClone(std::unique_ptr<Object> clone, Object* parent);
  // Removes one childless object from every list and destroys it.
  void DestroyLeaf(Object* object);
};

}  // namespace kes
