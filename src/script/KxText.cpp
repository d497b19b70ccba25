// Script functions of the font and the letters on screen.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "effects/Text.h"
#include "script/MethodTable.h"
#include "script/PyConvert.h"

namespace kes {


namespace {

using py::Number;
using py::Ref;

// Lets scripts define a font and then place, align and delete letters on screen. SetFont stores
// the texture, the scale and one glyph per character code; DrawText turns its text into such codes
// and hands them to the text code in one call. The two alignment functions move the letters of the
// last DrawText, so they have to follow it directly. Sequences are worked through in order, and an
// error in the middle leaves the effects of the earlier elements in place. New references from
// PySequence_GetItem go into Ref objects and are not released by hand.
constexpr const char* kFamily = "Text";

PyObject* TypeError(const std::string& text) { return RaiseText(PyExc_TypeError, text); }

// A character code: a one-character string (code points up to 255) or bytes object, or an
// integer 0..255.
bool CharacterCode(PyObject* o, uint8_t& code) {
  if (PyUnicode_Check(o)) {
    if (PyUnicode_GET_LENGTH(o) != 1) return false;
    // The code is the code point itself, not a UTF-8 byte: "A" gives 65 and "é" gives 233, while
    // the euro sign, 8364, is refused.
    const Py_UCS4 c = PyUnicode_READ_CHAR(o, 0);
    if (c > 255) return false;
    code = static_cast<uint8_t>(c);
    return true;
  }
  if (PyBytes_Check(o)) {
    if (PyBytes_GET_SIZE(o) != 1) return false;
    // Where char is signed, the byte E9 reads as -23; the cast brings it back to 233.
    code = static_cast<uint8_t>(PyBytes_AS_STRING(o)[0]);
    return true;
  }
  int32_t v = 0;
  // The range is tested on the 32-bit value, because narrowing first would turn 256 into 0. A
  // failed conversion may leave a Python exception pending, which StoreLetter clears.
  if (!py::Int32(o, v) || v < 0 || v > 255) return false;
  code = static_cast<uint8_t>(v);
  return true;
}

// trunc(v) when it is a whole-pixel value a 32-bit integer holds.
bool Texel(double v, int32_t& out) {
  // NaN has to be refused here, since both comparisons below are false for it and the cast of a
  // NaN to an integer is undefined.
  if (!std::isfinite(v)) return false;
  const double t = std::trunc(v);
  // The limits are compared after truncation and are exact in double, so 2147483647.9 still fits
  // as 2147483647, while 2147483648 does not.
  if (t < std::numeric_limits<int32_t>::min() || t > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(t);
  return true;
}

// Reads item k of SetFont's letters into its glyph; the error text, or empty.
std::string StoreLetter(PyObject* item, Py_ssize_t k) {
  const std::string index = std::to_string(k);
  if (!PySequence_Check(item) || PyDict_Check(item)) return "Letter " + index + " is not a sequence";
  const Py_ssize_t n = PySequence_Size(item);
  // PySequence_Size returns -1 when the object's length cannot be read, and that fails this test
  // too. The pending exception is then cleared, so the caller can raise its own text with the
  // index of the letter.
  if (n != 5 && n != 6) {
    PyErr_Clear();
    return "Incorrect number of elements in letter " + index;
  }
  Ref element(PySequence_GetItem(item, 0));
  uint8_t code = 0;
  if (!element || !CharacterCode(element.get(), code)) {
    PyErr_Clear();
    return "Incorrect letter " + index;
  }
  double v[4];
  // Elements 1 to 4 are x, y, width and height and land in v[0] to v[3]; element 0 was the
  // character.
  for (int i = 0; i < 4; ++i) {
    Ref e(PySequence_GetItem(item, i + 1));
    if (!Number(e.get(), v[i])) {
      PyErr_Clear();
      return "Incorrect letter " + index + " rectangle";
    }
  }
  Glyph g;
  // The far edges are added first and truncated afterwards. With x = 1.6 and a width of 2.6, left
  // is 1 and right is trunc(4.2) = 4, a glyph 3 texels wide; truncating the width on its own would
  // give 2.
  if (!Texel(v[0], g.left) || !Texel(v[1], g.top) || !Texel(v[0] + v[2], g.right) || !Texel(v[1] + v[3], g.bottom))
    return "Incorrect letter " + index + " rectangle";
  // Stands for letters with five elements; a sixth element overwrites it below.
  g.blend = 5;
  if (n == 6) {
    Ref e(PySequence_GetItem(item, 5));
    if (!py::Int32(e.get(), g.blend)) {
      PyErr_Clear();
      return "Incorrect blend type in letter " + index;
    }
  }
  // Reached only when every element has passed, so a faulty letter leaves the glyph stored for its
  // character whole.
  SetGlyph(code, g);
  return {};
}

constexpr const char* kSetFont = "sO|(ff):SetFont";
PyObject* SetFont(PyObject*, PyObject* args) {
  const char* texture;
  PyObject* letters;
  float sx = 1.0f, sy = 1.0f;
  if (!PyArg_ParseTuple(args, kSetFont, &texture, &letters, &sx, &sy)) return nullptr;
  // Nothing undoes this when the letters turn out to be wrong. After a TypeError the new texture
  // and scale are in force, together with the glyphs stored up to then.
  SetFontTexture(texture, sx, sy);
  if (!PySequence_Check(letters) || PyDict_Check(letters)) return TypeError("Sequence argument expected");
  const Py_ssize_t n = PySequence_Size(letters);
  // Here the object's own exception is passed on, as it is for an item that cannot be fetched
  // below. Only faults in a letter's contents are replaced by the texts of StoreLetter.
  if (n < 0) return nullptr;
  for (Py_ssize_t k = 0; k < n; ++k) {
    Ref item(PySequence_GetItem(letters, k));
    if (!item) return nullptr;
    const std::string error = StoreLetter(item.get(), k);
    if (!error.empty()) return TypeError(error);
  }
  Py_RETURN_NONE;
}

// The character codes of DrawText's text: a string (code points up to 255), bytes, or a
// sequence of numbers 0 <= code < 256. Stops at the first bad element; its index in *bad.
std::vector<uint8_t> TextCodes(PyObject* text, Py_ssize_t* bad) {
  std::vector<uint8_t> codes;
  *bad = -1;
  if (PyBytes_Check(text)) {
    const auto* b = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(text));
    // Any byte is a valid code, so bytes objects are copied whole and *bad stays -1.
    return {b, b + PyBytes_GET_SIZE(text)};
  }
  const bool isString = PyUnicode_Check(text);
  const Py_ssize_t n = isString ? PyUnicode_GET_LENGTH(text) : PySequence_Size(text);
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (isString) {
      const Py_UCS4 c = PyUnicode_READ_CHAR(text, i);
      // Text before the stop is kept: for "ab", a euro sign and "c", the result is 97, 98 and *bad
      // is 2.
      if (c > 255) {
        *bad = i;
        break;
      }
      codes.push_back(static_cast<uint8_t>(c));
      continue;
    }
    Ref e(PySequence_GetItem(text, i));
    double v = 0;
    // Written as a negated range so that NaN is refused as well; testing v < 0 || v >= 256 would
    // let it through. Fractions are allowed and cut off afterwards, so 255.9 becomes 255 and -0.5
    // is refused.
    if (!Number(e.get(), v) || !(v >= 0 && v < 256)) {
      PyErr_Clear();
      *bad = i;
      break;
    }
    codes.push_back(static_cast<uint8_t>(v));
  }
  // Clears what a failed PySequence_Size leaves behind. In that case n is -1, the loop does not
  // run and the text counts as empty.
  PyErr_Clear();
  return codes;
}

constexpr const char* kDrawText = "(ff)fO|f:DrawText";
PyObject* DrawTextFunction(PyObject*, PyObject* args) {
  float x, y, height, spacing = 0.0f;
  PyObject* text;
  if (!PyArg_ParseTuple(args, kDrawText, &x, &y, &height, &text, &spacing)) return nullptr;
  if (!PySequence_Check(text) || PyDict_Check(text)) return TypeError("String expected");
  Py_ssize_t bad = -1;
  const std::vector<uint8_t> codes = TextCodes(text, &bad);
  // The letters before a bad element stay placed.
  const int32_t first = DrawText(x, y, height, codes, spacing);
  // Raised only after DrawText has run on the codes before the bad element. The index in first is
  // then lost to the script, which sees just the exception.
  if (bad >= 0) return TypeError("Incorrect letter " + std::to_string(bad));
  return PyLong_FromLong(first);
}

// The two alignments: one (x, y) pair for move.
PyObject* AlignLastText(PyObject* args, const char* format, void (*move)(float, float)) {
  // The format is a parameter so that an argument error names the script function that was called
  // and not this helper.
  float x, y;
  if (!PyArg_ParseTuple(args, format, &x, &y)) return nullptr;
  move(x, y);
  Py_RETURN_NONE;
}

constexpr const char* kCenterLastText = "(ff):CenterLastText";
PyObject* CenterLastTextFunction(PyObject*, PyObject* args) {
  return AlignLastText(args, kCenterLastText, CenterLastText);
}

constexpr const char* kRightAlignLastText = "(ff):RightAlignLastText";
PyObject* RightAlignLastTextFunction(PyObject*, PyObject* args) {
  return AlignLastText(args, kRightAlignLastText, RightAlignLastText);
}

constexpr const char* kDeleteLetters = "i|i:DeleteLetters";
PyObject* DeleteLettersFunction(PyObject*, PyObject* args) {
  int index, count = 1;
  if (!PyArg_ParseTuple(args, kDeleteLetters, &index, &count)) return nullptr;
  // Removing letters closes the gap, so indices a script got from DrawText earlier can go stale.
  // With one text at 0..4 and another at 5..9, DeleteLetters(0, 5) moves the second to 0..4.
  // Deleting the later text first keeps the earlier index valid.
  DeleteLetters(index, count);
  Py_RETURN_NONE;
}

constexpr const char* kDeleteAllLetters = ":DeleteAllLetters";
PyObject* DeleteAllLettersFunction(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kDeleteAllLetters)) return nullptr;
  DeleteAllLetters();
  Py_RETURN_NONE;
}

// The error texts in these entries describe what StoreLetter, SetFont and DrawTextFunction build,
// so a change to a message there needs the same change here.
const RegisterScriptFunction registered[] = {
    RegisterScriptFunction(
        {"SetFont", SetFont, METH_VARARGS, kFamily, kSetFont,
         "texture name (string: the font picture's entry in the texture list, looked up at every draw), letters "
         "(sequence of (character, x, y, w, h[, blend]): character a one-character string (code points up to "
         "255) or bytes object, or an integer 0..255; x, y, w, h numbers in texels of the picture, the glyph being (trunc(x), "
         "trunc(y), trunc(x + w), trunc(y + h)); blend a blend mode constant, default ADDSMOOTH), (sx, sy) "
         "(default (1.0, 1.0): divides the coordinates and heights that DrawText, CenterLastText and "
         "RightAlignLastText receive). The name and the scale are stored first, then each letter replaces its "
         "character's glyph in order; glyphs not mentioned keep their values",
         "None",
         "TypeError \"Sequence argument expected\", \"Letter \" k \" is not a sequence\", \"Incorrect number of "
         "elements in letter \" k, \"Incorrect letter \" k, \"Incorrect letter \" k \" rectangle\" (also for a "
         "rectangle that is not finite or leaves the 32-bit range), \"Incorrect blend type in letter \" k, k "
         "being the item's index; the letters before the failing one stay stored"}),
    RegisterScriptFunction(
        {"DrawText", DrawTextFunction, METH_VARARGS, kFamily, kDrawText,
         "(x, y), height, text, spacing (default 0.0): places a letter per character from (x, y) (fractions of "
         "the viewport, divided by the font's scale, as is height; spacing is not), each height high and as "
         "wide as its glyph's aspect makes it, spacing apart. text is a string (code points up to 255), bytes "
         "or a sequence of numbers 0 <= code < 256. Code 0 is never placed but takes its room; a character "
         "whose glyph was never defined is skipped and takes no room",
         "integer: the index in the letter list of the letter placed for the first character; -1 when the text "
         "is empty or its first character was not placed",
         "TypeError \"String expected\" (text not a sequence), \"Incorrect letter \" index (an element that is "
         "not such a code); the letters before it stay placed"}),
    RegisterScriptFunction({"CenterLastText", CenterLastTextFunction, METH_VARARGS, kFamily, kCenterLastText,
                            "(x, y): moves the letters of the last DrawText so that the centre of their bounding "
                            "box is at (x / sx, y / sy); nothing when it placed none",
                            "None", "none"}),
    RegisterScriptFunction({"RightAlignLastText", RightAlignLastTextFunction, METH_VARARGS, kFamily,
                            kRightAlignLastText,
                            "(x, y): moves the letters of the last DrawText so that their right edge is at x / sx "
                            "and their top edge at y / sy; nothing when it placed none",
                            "None", "none"}),
    RegisterScriptFunction({"DeleteLetters", DeleteLettersFunction, METH_VARARGS, kFamily, kDeleteLetters,
                            "index, count (default 1): removes the letters index .. index + count - 1 (index 0 "
                            "included), closing the gap; indices outside the letter list are skipped",
                            "None", "none"}),
    RegisterScriptFunction({"DeleteAllLetters", DeleteAllLettersFunction, METH_VARARGS, kFamily,
                            kDeleteAllLetters, "none: empties the letter list", "None", "none"}),
};

}  // namespace
}  // namespace kes
