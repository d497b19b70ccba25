/*
 * Keeps reference counts of code objects in step with a doubly linked list of their holders. The
 * links live inside each object, so a move takes the source off the list and adds the target at
 * the head.
 */
#include "script/ScriptCode.h"

#include "script/PythonApi.h"

namespace kes {
namespace {

ScriptCode* liveHead = nullptr;
size_t liveCount = 0;

}  // namespace

void ScriptCode::Link() {
  prev_ = nullptr;
  next_ = liveHead;
  if (liveHead) liveHead->prev_ = this;
  liveHead = this;
  ++liveCount;
}

void ScriptCode::Unlink() {
  if (prev_)
    prev_->next_ = next_;
  else
    liveHead = next_;
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
  --liveCount;
}

ScriptCode ScriptCode::Adopt(Object* code) {
  ScriptCode c;
  if (code) {
    c.code_ = code;
    c.Link();
  }
  return c;
}

ScriptCode::ScriptCode(const ScriptCode& other) : code_(other.code_) {
  if (code_) {
    // A copy shares the code object but needs its own reference and list entry.
    Py_INCREF(code_);
    Link();
  }
}

ScriptCode::ScriptCode(ScriptCode&& other) noexcept : code_(other.code_) {
  if (code_) {
    other.Unlink();
    other.code_ = nullptr;
    Link();
  }
}

ScriptCode& ScriptCode::operator=(const ScriptCode& other) {
  if (this != &other) {
    ScriptCode copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ScriptCode& ScriptCode::operator=(ScriptCode&& other) noexcept {
  if (this != &other) {
    Release();
    if (other.code_) {
      code_ = other.code_;
      other.Unlink();
      other.code_ = nullptr;
      Link();
    }
  }
  return *this;
}

ScriptCode::~ScriptCode() { Release(); }

void ScriptCode::Release() {
  if (!code_) return;
  Object* code = code_;
  // Emptied and unlinked before the reference is dropped, since freeing an object can run other
  // code.
  code_ = nullptr;
  Unlink();
  Py_DECREF(code);
}

size_t ScriptCode::LiveCount() { return liveCount; }

// Each Release removes the head, so the loop ends.
void ScriptCode::ReleaseAll() {
  while (liveHead) liveHead->Release();
}

}  // namespace kes
