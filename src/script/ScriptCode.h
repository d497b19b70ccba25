#pragma once
// A counted reference to a compiled code object, or empty. Every non-empty ScriptCode is on
// one list so that the host can drop all of them while the interpreter still runs; after
// that they are empty and their destruction touches nothing. Main thread only.
#include <cstddef>

struct _object;

namespace kes {

class ScriptCode {
 public:
  using Object = _object;  // PyObject

  ScriptCode() = default;
  ScriptCode(const ScriptCode& other);
  ScriptCode(ScriptCode&& other) noexcept;
  ScriptCode& operator=(const ScriptCode& other);
  ScriptCode& operator=(ScriptCode&& other) noexcept;
  ~ScriptCode();

  // Takes over one reference to a code object (none gives an empty ScriptCode).
  static ScriptCode Adopt(Object* code);

  bool Empty() const { return code_ == nullptr; }
  explicit operator bool() const { return code_ != nullptr; }
  Object* Code() const { return code_; }
  void Release();

  // Non-empty ScriptCode objects alive now.
  static size_t LiveCount();
  // Empties every ScriptCode; the host calls it before it finalises the interpreter.
  static void ReleaseAll();

 private:
  void Link();
  void Unlink();

  Object* code_ = nullptr;
  ScriptCode* prev_ = nullptr;
  ScriptCode* next_ = nullptr;
};

}  // namespace kes
