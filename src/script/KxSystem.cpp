// Script functions of the program, debugging, random numbers, stored data, files and the
// desktop.
#include <cstring>
#include <string>
#include <vector>

#include "archive/FileTable.h"
#include "math/MotherOfAll.h"
#include "platform/Clipboard.h"
#include "platform/DebugLog.h"
#include "platform/InputDevice.h"
#include "platform/Settings.h"
#include "platform/ShellOpen.h"
#include "script/MethodTable.h"
#include "script/ScriptData.h"
#include "script/ScriptHost.h"

namespace kes {
namespace {

// Gives scripts the services of the surrounding program: quitting, focus, loading progress, debug
// text, random numbers, a small data store, files, the clipboard and the desktop's opener.
// Callbacks and the file table are fetched from the script host at each call and tested first,
// since a host may leave them unset. GetData and SetData meet in one settings key, and RandomInt
// shares its generator with the scrambling in SetData. Most failures are logged or passed over,
// while a file that cannot be loaded raises an exception.
const ScriptServices& Services() { return ScriptHost::CurrentServices(); }

// Both GetData and SetData open their key here, so they agree on the section and the directory. A
// directory given by the host wins; an empty one falls back to SettingsDirectory().
SettingsKey ScriptDataKey() {
  const std::string& dir = Services().settingsDirectory;
  return SettingsKey(kScriptDataKey, dir.empty() ? SettingsDirectory() : dir);
}

PyObject* Bytes(const std::vector<uint8_t>& bytes) {
  // Python copies the bytes, so the vector may be destroyed after the call. An empty vector may
  // have a null data pointer, which is allowed here because the size is 0, and the result is an
  // empty bytes object.
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<Py_ssize_t>(bytes.size()));
}

constexpr const char* kQuitApp = ":QuitApp";
PyObject* QuitApp(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kQuitApp)) return nullptr;
  // Without a quit callback the call does nothing and still returns None.
  if (Services().quit) Services().quit();
  Py_RETURN_NONE;
}

constexpr const char* kHasFocus = ":HasFocus";
PyObject* HasFocus(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kHasFocus)) return nullptr;
  return PyLong_FromLong(InputFocus() ? 1 : 0);
}

constexpr const char* kDebugOutput = "s:DebugOutput";
// Has a longer name than the script function because it calls the platform's DebugOutput. Scripts
// still see the short name, which comes from the table.
PyObject* DebugOutputFunction(PyObject*, PyObject* args) {
  const char* text;
  if (!PyArg_ParseTuple(args, kDebugOutput, &text)) return nullptr;
  DebugOutput(text);
  Py_RETURN_NONE;
}

constexpr const char* kSetLoadProgress = "i:SetLoadProgress";
PyObject* SetLoadProgress(PyObject*, PyObject* args) {
  int percent;
  if (!PyArg_ParseTuple(args, kSetLoadProgress, &percent)) return nullptr;
  if (Services().loadProgress) Services().loadProgress(percent);
  Py_RETURN_NONE;
}

constexpr const char* kShellOpen = "s:ShellOpen";
PyObject* ShellOpenFunction(PyObject*, PyObject* args) {
  const char* address;
  if (!PyArg_ParseTuple(args, kShellOpen, &address)) return nullptr;
  // This test must stay ahead of ShellOpen, so that text which fails it does not reach the
  // desktop. A script that passes "notes.txt" gets a log line and None; a failed start is logged
  // in the same way and raises nothing.
  if (!IsOpenableAddress(address)) {
    DebugOutput(std::string("Kestrane: ShellOpen ignored \"") + address + "\"\r\n");
  } else if (!ShellOpen(address)) {
    DebugOutput(std::string("Kestrane: ShellOpen could not start the opener for \"") + address + "\"\r\n");
  }
  Py_RETURN_NONE;
}

constexpr const char* kRandomInt = "i|i:RandomInt";
PyObject* RandomInt(PyObject*, PyObject* args) {
  int first;
  int second = 0;
  if (!PyArg_ParseTuple(args, kRandomInt, &first, &second)) return nullptr;
  // The number of arguments decides between the two forms, because the default of 0 is also a
  // valid upper bound. RandomInt(5) draws from 0..4, while RandomInt(5, 0) is an explicit range
  // from 5 to 0, which holds no number and gives 5.
  const bool range = PyTuple_GET_SIZE(args) == 2;
  const int64_t low = range ? first : 0;
  // Widened to 64 bits before the subtraction, since the smallest int minus 1 would overflow. For
  // RandomInt(0) the upper bound becomes -1, an empty range, and the result is 0.
  const int64_t high = range ? second : static_cast<int64_t>(first) - 1;
  // Draws from the global generator, so every call moves the sequence on for its other users.
  return PyLong_FromLong(RandomInRange(MotherOfAll::Global(), low, high));
}

constexpr const char* kGetData = "s|i:GetData";
PyObject* GetData(PyObject*, PyObject* args) {
  const char* name;
  int scrambled = 0;
  if (!PyArg_ParseTuple(args, kGetData, &name, &scrambled)) return nullptr;
  const std::optional<SettingValue> value = ScriptDataKey().Get(name);
  // A name with nothing stored yields empty bytes, the same result as a stored empty value, so a
  // script cannot tell the two apart.
  std::vector<uint8_t> bytes = value ? value->data : std::vector<uint8_t>();
  // The stored type is not consulted. The flag must therefore match the one given to SetData, or
  // the script gets bytes that are still scrambled, or plain bytes run through the descrambling.
  if (scrambled) bytes = DescrambleData(bytes);
  return Bytes(bytes);
}

// "s#" accepts a string or a bytes object and gives its length, so zero bytes inside the data are
// kept. A string arrives as UTF-8 and GetData returns bytes, so a stored "é" comes back as the two
// bytes C3 A9 and the script has to decode it.
constexpr const char* kSetData = "ss#|i:SetData";
PyObject* SetData(PyObject*, PyObject* args) {
  const char* name;
  const char* data;
  Py_ssize_t length;
  int scrambled = 0;
  if (!PyArg_ParseTuple(args, kSetData, &name, &data, &length, &scrambled)) return nullptr;
  // Only a view: the memory belongs to the argument object, which lives until the function
  // returns. Both branches below build their own vector from it.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length));
  SettingsKey key = ScriptDataKey();
  if (!scrambled) {
    key.Set(name, {SettingType::String, {bytes.begin(), bytes.end()}});
  } else {
    // Empty data draws no number, so storing it leaves the sequence that RandomInt sees untouched.
    // Any other scrambled store advances that sequence by one call.
    const uint32_t word0 = bytes.empty() ? 0 : MotherOfAll::Global().NextRandom();
    key.Set(name, {SettingType::Binary, ScrambleData(bytes, word0)});
  }
  Py_RETURN_NONE;
}

constexpr const char* kLoadFile = "s:LoadFile";
PyObject* LoadFile(PyObject*, PyObject* args) {
  const char* name;
  if (!PyArg_ParseTuple(args, kLoadFile, &name)) return nullptr;
  std::vector<uint8_t> bytes;
  FileTable* files = Services().files;
  // A host without a file table and a failed Take give the same error. Taking removes the contents
  // from the table, so a script that needs them again has to keep the bytes it got.
  if (!files || !files->Take(name, bytes)) return RaiseText(PyExc_RuntimeError, std::string("Cannot load file ") + name);
  return Bytes(bytes);
}

constexpr const char* kCopyToClipboard = "s#:CopyToClipboard";
PyObject* CopyToClipboard(PyObject*, PyObject* args) {
  const char* text;
  Py_ssize_t length;
  if (!PyArg_ParseTuple(args, kCopyToClipboard, &text, &length)) return nullptr;
  SetClipboardText(std::string_view(text, static_cast<size_t>(length)));
  Py_RETURN_NONE;
}

constexpr const char* kPasteFromClipboard = ":PasteFromClipboard";
PyObject* PasteFromClipboard(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kPasteFromClipboard)) return nullptr;
  const std::string text = GetClipboardText();
  // With "replace", clipboard text that is not valid UTF-8 still gives a string, with U+FFFD in
  // place of the bad bytes, and raises no exception.
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

constexpr const char* kProgram = "Program and debugging";
constexpr const char* kData = "Random numbers, data, files and clipboard";

// A new function needs an entry here besides its code. The function pointer and the format
// constant in an entry belong together: the function parses with that constant, and the entry
// repeats it next to the description.
const RegisterScriptFunction registered[] = {
    RegisterScriptFunction({"QuitApp", QuitApp, METH_VARARGS, kProgram, kQuitApp,
                            "none: asks the frame loop to end; the program exits with status 0", "None", "none"}),
    RegisterScriptFunction({"HasFocus", HasFocus, METH_VARARGS, kProgram, kHasFocus,
                            "none: whether the window has the input focus (always while input is replayed), so "
                            "that a game can pause when the player turns to another window",
                            "integer: 1 with the focus, 0 without", "none"}),
    RegisterScriptFunction({"DebugOutput", DebugOutputFunction, METH_VARARGS, kProgram, kDebugOutput,
                            "text (string): written to the debug output unchanged, with no prefix and no line end",
                            "None", "none"}),
    RegisterScriptFunction({"SetLoadProgress", SetLoadProgress, METH_VARARGS, kProgram, kSetLoadProgress,
                            "percent (integer, 0..100): redraws the loading screen with that part of the current "
                            "stage done; nothing once the loading screen is gone",
                            "None", "none"}),
    RegisterScriptFunction({"ShellOpen", ShellOpenFunction, METH_VARARGS, kProgram, kShellOpen,
                            "address (string): an http:, https: or mailto: address, handed to the desktop to open; "
                            "any other text is logged and ignored",
                            "None", "none; a failure to open is ignored"}),
    RegisterScriptFunction({"RandomInt", RandomInt, METH_VARARGS, kData, kRandomInt,
                            "n, or low and high (integers): a number from 0 to n - 1, or from low to high; a range "
                            "that holds no number gives low (0 for n <= 0)",
                            "integer", "none"}),
    RegisterScriptFunction({"GetData", GetData, METH_VARARGS, kData, kGetData,
                            "name (string), scrambled (integer, default 0): the value stored under name by SetData; "
                            "with scrambled non-zero, the bytes SetData scrambled",
                            "bytes (empty when nothing is stored)", "none"}),
    RegisterScriptFunction({"SetData", SetData, METH_VARARGS, kData, kSetData,
                            "name (string), data (string or bytes), scrambled (integer, default 0): stores data "
                            "under name in the scripts' own section of the settings store, scrambled when asked",
                            "None", "none; a store that cannot be written keeps nothing"}),
    RegisterScriptFunction({"LoadFile", LoadFile, METH_VARARGS, kData, kLoadFile,
                            "name (string): takes the file from the file table, so a second call returns empty "
                            "bytes",
                            "bytes", "RuntimeError \"Cannot load file \" followed by the name"}),
    RegisterScriptFunction({"CopyToClipboard", CopyToClipboard, METH_VARARGS, kData, kCopyToClipboard,
                            "text (string or bytes): put on the clipboard up to its first zero byte", "None",
                            "none"}),
    RegisterScriptFunction({"PasteFromClipboard", PasteFromClipboard, METH_VARARGS, kData, kPasteFromClipboard,
                            "none", "string: the clipboard's text, or \"\"", "none"}),
};

}  // namespace
}  // namespace kes
