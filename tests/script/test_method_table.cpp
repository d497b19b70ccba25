// The guard of the script functions: whatever a function throws reaches Python as the exception
// it documents, and the interpreter stays sound afterwards.
#include <filesystem>
#include <new>
#include <stdexcept>

#include "ScriptTesting.h"
#include "script/MethodTable.h"

namespace kes::testing {
namespace {

PyObject* ThrowScriptError(PyObject*, PyObject*) { throw ScriptError(PyExc_ValueError, "bad value"); }
PyObject* ThrowEngineError(PyObject*, PyObject*) { throw Error("engine failure"); }
PyObject* ThrowBadAlloc(PyObject*, PyObject*) { throw std::bad_alloc(); }
PyObject* ThrowOutOfRange(PyObject*, PyObject*) { throw std::out_of_range("index 3"); }
PyObject* ThrowNonException(PyObject*, PyObject*) { throw 7; }
// Leaves a Python error set and then throws, so the guard has to replace the KeyError with the
// thrown message and not let the old one through.
PyObject* ThrowOverPendingError(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_KeyError, "left behind");
  throw Error("engine failure");
}
PyObject* ThrowWithKeywords(PyObject*, PyObject*, PyObject* kwargs) {
  // The interpreter passes a null kwargs when a call has no keywords, hence the test before
  // PyDict_Size. The count in the message proves that the third argument arrives through the
  // guard.
  throw Error("keywords " + std::to_string(kwargs ? PyDict_Size(kwargs) : 0));
}
PyObject* Returns(PyObject*, PyObject*) { return PyLong_FromLong(42); }

// The optional last field names the Python exception for engine errors, with RuntimeError when it
// is left out. bad_alloc sets it to TypeError on purpose, to show that running out of memory still
// becomes MemoryError. The entry with keywords needs METH_KEYWORDS, or the interpreter would call
// its function with two arguments instead of three.
const ScriptFunction kFunctions[] = {
    {"script_error", ThrowScriptError, METH_VARARGS, "", "", "", "", ""},
    {"engine_error", ThrowEngineError, METH_VARARGS, "", "", "", "", ""},
    {"engine_type_error", ThrowEngineError, METH_VARARGS, "", "", "", "", "", &PyExc_TypeError},
    {"bad_alloc", ThrowBadAlloc, METH_VARARGS, "", "", "", "", "", &PyExc_TypeError},
    {"out_of_range", ThrowOutOfRange, METH_VARARGS, "", "", "", "", ""},
    {"non_exception", ThrowNonException, METH_VARARGS, "", "", "", "", ""},
    {"over_pending", ThrowOverPendingError, METH_VARARGS, "", "", "", "", ""},
    {"keywords", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ThrowWithKeywords)),
     METH_VARARGS | METH_KEYWORDS, "", "", "", "", ""},
    {"returns", Returns, METH_VARARGS, "", "", "", "", ""},
};

class GuardTest : public HostTest {
 protected:
  // The interpreter must be running before a module can be made. The main namespace takes its own
  // reference to the module, so the local one is released, and the tests reach the functions as
  // guarded.name.
  void SetUp() override {
    Start();
    PyObject* module = PyModule_New("guarded");
    ASSERT_TRUE(module && AddGuardedFunctions(module, kFunctions));
    PyDict_SetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "guarded", module);
    Py_DECREF(module);
  }
};

TEST_F(GuardTest, EveryThrownKindBecomesItsPythonExceptionAndTheInterpreterGoesOn) {
  // Each text is pasted into kes_raises(...), the function first and then its arguments. The
  // keywords case passes one positional value and two named ones, so it reports 2. MemoryError
  // carries no message, which leaves nothing after the colon.
  const struct {
    const char* call;
    const char* raised;
  } cases[] = {
      {"guarded.script_error", "ValueError: bad value"},
      {"guarded.engine_error", "RuntimeError: engine failure"},
      {"guarded.engine_type_error", "TypeError: engine failure"},
      {"guarded.bad_alloc", "MemoryError: "},
      {"guarded.out_of_range", "RuntimeError: index 3"},
      {"guarded.non_exception", "RuntimeError: Unknown error"},
      {"guarded.over_pending", "RuntimeError: engine failure"},
      {"guarded.keywords, 1, a=2, b=3", "RuntimeError: keywords 2"},
      {"guarded.returns", "no error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Py(std::string("kes_raises(") + c.call + ")"), c.raised) << c.call;
    // Frames, loops and exception handling still work after the failure.
    EXPECT_EQ(Py("sum(i * i for i in range(100)), [x for x in 'ab']"), "(328350, ['a', 'b'])") << c.call;
  }
  // Here the script catches the exception itself and calls another guarded function from inside
  // the handler, so 42 + 1 is returned.
  ScriptHost::RunStatement(
      "def kes_caught():\n"
      "    try:\n"
      "        guarded.bad_alloc()\n"
      "    except MemoryError:\n"
      "        return guarded.returns() + 1\n");
  EXPECT_EQ(Py("kes_caught()"), "43");
  EXPECT_EQ(Py("guarded.returns.__self__ is not None, guarded.returns.__name__"), "(True, 'returns')");
}

TEST_F(GuardTest, ScriptDataInAKeyFileThatIsAFolderRaisesOrReadsEmpty) {
  // Storing one value creates the key file, and it must be the only regular file under the
  // configuration folder for the next steps to pick the right one.
  ASSERT_EQ(Py("kx.SetData('name', b'value')"), "None");
  std::vector<std::filesystem::path> keyFiles;
  for (const auto& e : std::filesystem::recursive_directory_iterator(config.path()))
    if (e.is_regular_file()) keyFiles.push_back(e.path());
  ASSERT_EQ(keyFiles.size(), 1u);
  std::filesystem::remove(keyFiles[0]);
  // A folder with the file's name makes opening it as a file fail, whatever rights the test runs
  // with.
  std::filesystem::create_directory(keyFiles[0]);
  for (const char* call : {"kx.GetData, 'name'", "kx.SetData, 'name', b'other'", "kx.GetData, 'name', 1"}) {
    const std::string raised = Py(std::string("kes_raises(") + call + ")");
    // Either outcome is accepted, an empty read or a RuntimeError. What matters is that no other
    // exception type escapes and that the interpreter still computes correctly afterwards.
    EXPECT_TRUE(raised == "no error" || raised.starts_with("RuntimeError: ")) << call << ": " << raised;
    EXPECT_EQ(Py("sum(range(10)), guarded.returns()"), "(45, 42)") << call;
  }
}

}  // namespace
}  // namespace kes::testing
