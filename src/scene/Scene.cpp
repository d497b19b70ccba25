/*
 * Keeps a scene's object tree, its name index and its draw lists in step while objects are cloned,
 * added, moved and deleted. Ownership lies in roots and in each parent's children; the index and
 * the lists hold plain pointers, so an object must leave them before it is destroyed. New objects
 * enter through AttachClone or AddObject, and deletions end in DestroyLeaf. A change of material
 * re-sorts the draw lists and releases the state blocks.
 */
#include "scene/Scene.h"

#include <algorithm>

#include "math/MotherOfAll.h"
#include "platform/Error.h"

namespace kes {
namespace {

template <typename T>
bool RemoveFirst(std::vector<T*>& list, const Object* object) {
  auto it = std::find(list.begin(), list.end(), object);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Takes object's owner out of list; empty when the list does not hold it.
std::unique_ptr<Object> TakeFrom(std::vector<std::unique_ptr<Object>>& list, const Object* object) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() != object) continue;
    // The owner is moved out before the erase, which then removes an empty slot instead of
    // destroying the object.
    std::unique_ptr<Object> owned = std::move(*it);
    list.erase(it);
    return owned;
  }
  return nullptr;
}

// Decimal digits plus one, without any limit on their number ("" counts as 0).
std::string IncrementDecimal(std::string digits) {
  const size_t firstNonZero = digits.find_first_not_of('0');
  // Leading zeros are dropped, so "007" gives "8".
  digits = firstNonZero == std::string::npos ? "0" : digits.substr(firstNonZero);
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  // Reached only when every digit was 9: "99" has become "00" here and gives "100".
  return "1" + digits;
}

// True for an empty string too, so FreeName turns a taken "box." into "box.1".
bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The objects go before the scene drops its detector reference, because each object's destructor
// tells its detector to forget the name.
Scene::~Scene() {
  ReleaseStates();
  roots.clear();
  collisionDetector.reset();
}

uint64_t Scene::NextSerial() {
  static uint64_t next = 0;
  return ++next;
}

int& Scene::CloneCounter() {
  static int counter = 0;
  return counter;
}

Object* Scene::FindObject(const std::string& name) const {
  auto it = objectsByName.find(name);
  return it == objectsByName.end() ? nullptr : it->second;
}

std::vector<std::string> Scene::ListObjectNames() const {
  std::vector<std::string> names;
  names.reserve(objectsByName.size());
  for (const auto& [name, object] : objectsByName) names.push_back(name);
  return names;
}

int Scene::FindMaterial(const std::string& name) const {
  for (size_t i = 0; i < materials.size(); ++i)
    if (materials[i]->params.orig_name == name) return static_cast<int>(i);
  return -1;
}

// The list is chosen once, from the material held at this moment; a later change of material needs
// SortRenderables. Objects that are not renderable are ignored.
void Scene::AddRenderable(Object* object) {
  RenderableObject* r = object->AsRenderable();
  if (!r) return;
  (r->IsOpaque() ? opaque : translucent).push_back(r);
}

// Counts up a numeric suffix or starts one: a taken "box" becomes "box.0", a taken "box.9" becomes
// "box.10", and a taken "a.b" becomes "a.b.0".
std::string Scene::FreeName(std::string name) const {
  while (objectsByName.count(name)) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && AllDigits(std::string_view(name).substr(dot + 1)))
      name = name.substr(0, dot + 1) + IncrementDecimal(name.substr(dot + 1));
    else
      name += ".0";
  }
  return name;
}

std::string Scene::NextCloneName(const std::string& sourceName) {
  int& counter = CloneCounter();
  const int number = counter;
  // The addition is unsigned because overflowing a signed int would be undefined.
  counter = static_cast<int>(static_cast<unsigned>(counter) + 1u);
  return sourceName + "." + std::to_string(number);
}

Object* Scene::AttachClone(std::unique_ptr<Object> clone, Object* parent) {
  Object* raw = clone.get();
  // The name must be final before the object is indexed, since DestroyLeaf finds the entry by the
  // object's own name.
  raw->name = FreeName(raw->name);
  raw->parent = parent;
  (parent ? parent->children : roots).push_back(std::move(clone));
  AddRenderable(raw);
  objectsByName[raw->name] = raw;
  return raw;
}

// The copy becomes a sibling of source, at the end of the same parent's list. Gives null when
// source is null or its class cannot be cloned.
Object* Scene::CloneObject(Object* source, bool recursive) {
  if (!source) return nullptr;
  std::unique_ptr<Object> copy = source->Clone();
  if (!copy) return nullptr;
  copy->name = NextCloneName(source->name);
  Object* top = AttachClone(std::move(copy), source->parent);
  if (!recursive) return top;

  // The subtree in pre-order, each copy going under the copy of its parent. A child that
  // cannot be cloned is skipped with everything below it.
  struct Job {
    Object* source;
    Object* newParent;
  };
  std::vector<Job> jobs;
  auto pushChildren = [&jobs](Object* from, Object* to) {
    // Pushed last to first, so that the first child is popped first and the copies keep the order
    // of their siblings.
    for (size_t i = from->children.size(); i-- > 0;) jobs.push_back({from->children[i].get(), to});
  };
  pushChildren(source, top);
  while (!jobs.empty()) {
    const Job job = jobs.back();
    jobs.pop_back();
    std::unique_ptr<Object> c = job.source->Clone();
    if (!c) continue;
    c->name = NextCloneName(job.source->name);
    Object* made = AttachClone(std::move(c), job.newParent);
    pushChildren(job.source, made);
  }
  return top;
}

// The name is not reserved: AddObject still throws if another object takes it first.
std::string Scene::MakeUniqueName() const {
  for (;;) {
    const int32_t r = static_cast<int32_t>(MotherOfAll::Global().NextRandom());
    std::string name = "obj" + std::to_string(r);
    if (!objectsByName.count(name)) return name;
  }
}

// Unlike AttachClone, a taken name is an error here and is not changed. Both checks come before
// any change, so a throw leaves the scene as it was.
Object* Scene::AddObject(std::unique_ptr<Object> object) {
  if (!object || !object->isClone) throw Error("Invalid clone object added to scene");
  if (objectsByName.count(object->name)) throw Error("Object with this name already exists");
  Object* raw = object.get();
  raw->parent = nullptr;
  roots.push_back(std::move(object));
  AddRenderable(raw);
  objectsByName[raw->name] = raw;
  return raw;
}

void Scene::DestroyLeaf(Object* object) {
  // Moves the object to roots whatever its depth, so that the single TakeFrom below finds its
  // owner.
  SetParent(object, nullptr);
  if (!RemoveFirst(opaque, object)) RemoveFirst(translucent, object);
  RemoveFirst(cubeMapObjects, object);
  RemoveFirst(particleSystems, object);
  std::unique_ptr<Object> owned = TakeFrom(roots, object);
  auto it = objectsByName.find(object->name);
  // The entry goes only if it points to this very object, not to another one under the same name.
  if (it != objectsByName.end() && it->second == object) objectsByName.erase(it);
  owned.reset();
}

void Scene::DeleteObject(const std::string& name) {
  Object* object = FindObject(name);
  if (!object) throw Error("No such object");
  if (!object->isClone) throw Error("Only clones can be destroyed");
  // Children first, each subtree bottom up; a child that is not a clone stops the deletion,
  // and what was deleted before it stays deleted.
  std::vector<Object*> path{object};
  // path runs from the object down to the current leaf. DestroyLeaf takes the leaf out of its
  // parent's children, so front() then gives the next sibling: A with children B and C goes as B,
  // C, A.
  while (!path.empty()) {
    Object* current = path.back();
    if (!current->children.empty()) {
      Object* child = current->children.front().get();
      if (!child->isClone) throw Error("Only clones can be destroyed");
      path.push_back(child);
      continue;
    }
    path.pop_back();
    DestroyLeaf(current);
  }
}

void Scene::DeleteCopies() {
  const std::vector<std::string> names = ListObjectNames();
  for (const std::string& name : names) {
    // Looked up again because deleting an earlier clone may have taken this one with it. The list
    // holds copies of the names, so deletions do not disturb the loop.
    Object* object = FindObject(name);
    if (object && object->isClone) DeleteObject(name);
  }
}

// Moves only the ownership and the parent pointer; the world matrix stays until the next update.
// Naming the current parent again succeeds and moves the object to the end of the list.
bool Scene::SetParent(Object* object, Object* newParent) {
  if (!object) return false;
  // IsWithin also holds for the object itself, so this refuses any move that would close a cycle.
  if (newParent && newParent->IsWithin(object)) return false;
  std::unique_ptr<Object> owned = TakeFrom(object->parent ? object->parent->children : roots, object);
  if (!owned) return false;
  object->parent = newParent;
  (newParent ? newParent->children : roots).push_back(std::move(owned));
  return true;
}

bool Scene::SetParentByName(const std::string& parentName, const std::string& childName) {
  Object* parent = nullptr;
  // An empty parent name means the top level, while an unknown one fails and leaves the child
  // where it is.
  if (!parentName.empty()) {
    parent = FindObject(parentName);
    if (!parent) return false;
  }
  return SetParent(FindObject(childName), parent);
}

void Scene::SetMaterial(Object* object, const std::string& materialName) {
  if (!object) throw Error("Object does not exist");
  RenderableObject* r = object->AsRenderable();
  if (!r) throw Error("Object is not renderable");
  const int index = FindMaterial(materialName);
  if (index < 0) throw Error("Material does not exist");
  r->material = materials[static_cast<size_t>(index)].get();
  SortRenderables();
}

// Objects that stay keep their order and those that switch go to the end: with opaque A, B and
// translucent C, a B turned translucent gives A and C, B.
void Scene::SortRenderables() {
  std::vector<RenderableObject*> stayOpaque, stayTranslucent, toTranslucent, toOpaque;
  for (RenderableObject* r : opaque) (r->IsOpaque() ? stayOpaque : toTranslucent).push_back(r);
  for (RenderableObject* r : translucent) (r->IsOpaque() ? toOpaque : stayTranslucent).push_back(r);
  stayOpaque.insert(stayOpaque.end(), toOpaque.begin(), toOpaque.end());
  stayTranslucent.insert(stayTranslucent.end(), toTranslucent.begin(), toTranslucent.end());
  opaque = std::move(stayOpaque);
  translucent = std::move(stayTranslucent);
  ReleaseStates();
}

void Scene::UpdateAllTransforms(int32_t time) {
  // One stack serves all roots, as UpdateTransforms pops what it pushes.
  MatrixStack stack;
  for (auto& root : roots) UpdateTransforms(*root, time, stack);
}

void Scene::ReleaseStates() {
  for (StateBlockHandle& block : stateBlocks) ReleaseStateBlock(block);
  for (auto& m : materials) ReleaseStateBlock(m->stateBlock);
  statesDirty = true;
}

}  // namespace kes
