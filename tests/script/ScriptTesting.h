#pragma once
// Shared helpers of the script tests: a host over a file table of given files, log capture,
// and evaluation of Python expressions in the main namespace.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/FileTable.h"
#include "archive/Records.h"
#include "platform/DebugLog.h"
#include "script/PythonApi.h"
#include "script/ScriptHost.h"

namespace kes::testing {

struct LogCapture {
  std::string text;
  LogCapture() {
    SetLogToStderr(false);
    SetLogSink([this](std::string_view t) { text.append(t); });
  }
  ~LogCapture() {
    SetLogSink(nullptr);
    SetLogToStderr(true);
  }
};

// "scripts.bin" listing names (in the record's key order).
inline std::string ScriptList(const std::vector<std::string>& names, std::string_view type = "ScriptList") {
  FieldMap map = NewRecord(type);
  for (const std::string& n : names) SetText(map, n, "");
  return FormatRecord(map);
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kes-script-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class HostTest : public ::testing::Test {
 protected:
  void TearDown() override { host.reset(); }

  // Starts a host over files (archive name -> bytes); the settings go to a fresh folder.
  void Start(const std::map<std::string, std::string>& fileBytes = {}, ScriptServices services = {}) {
    for (const auto& [name, bytes] : fileBytes) files.Insert(LowerCaseName(name)).assign(bytes.begin(), bytes.end());
    services.files = &files;
    if (services.settingsDirectory.empty()) services.settingsDirectory = config.path();
    host = std::make_unique<ScriptHost>(std::move(services));
    ASSERT_TRUE(host->Running()) << log.text;
    ScriptHost::RunStatement(
        "def kes_raises(f, *a, **k):\n"
        "    try:\n"
        "        f(*a, **k)\n"
        "    except BaseException as e:\n"
        "        return type(e).__name__ + ': ' + str(e)\n"
        "    return 'no error'\n");
  }


 public:
  // str() of a Python expression evaluated in the main namespace, or "<Type: message>".
  static std::string Py(const std::string& expression) {
    PyObject* main = PyModule_GetDict(PyImport_AddModule("__main__"));
    PyObject* result = PyRun_String(expression.c_str(), Py_eval_input, main, main);
    if (!result) {
      PyObject *type, *value, *tb;
      PyErr_Fetch(&type, &value, &tb);
      PyErr_NormalizeException(&type, &value, &tb);
      std::string text = "<" + Str(type ? PyObject_GetAttrString(type, "__name__") : nullptr) + ": " +
                         Str(value ? PyObject_Str(value) : nullptr) + ">";
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(tb);
      return text;
    }
    PyObject* text = PyBytes_Check(result) ? (Py_INCREF(result), result) : PyObject_Str(result);
    Py_DECREF(result);
    return Str(text);
  }

  // The bytes of a bytes object or the UTF-8 of anything else; takes the reference.
  static std::string Str(PyObject* object) {
    std::string out;
    if (!object) {
      PyErr_Clear();
      return "<null>";
    }
    if (PyBytes_Check(object)) {
      out.assign(PyBytes_AS_STRING(object), static_cast<size_t>(PyBytes_GET_SIZE(object)));
    } else if (PyUnicode_Check(object)) {
      Py_ssize_t n = 0;
      const char* s = PyUnicode_AsUTF8AndSize(object, &n);
      if (s) out.assign(s, static_cast<size_t>(n));
      PyErr_Clear();
    }
    Py_DECREF(object);
    return out;
  }

 protected:
  LogCapture log;
  TempDir config;
  FileTable files;
  std::unique_ptr<ScriptHost> host;
};

}  // namespace kes::testing
