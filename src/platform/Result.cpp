/*
 * Turns result codes into text and logs failed calls. CheckResult ties the parts together: it lets
 * non-negative codes pass and sends the name of a negative one through LogFailure to the debug
 * output. The name table is constant, so no state is kept between calls.
 */
#include "platform/Result.h"

#include <cstdio>

#include "platform/DebugLog.h"

namespace kes {
namespace {

struct NamedResult {
  uint32_t code;
  const char* name;
};

// Kept sorted by nothing in particular; the table is short and looked up only on failures.
constexpr NamedResult kNames[] = {
    {0x00000000, "S_OK"},
    {0x00000001, "S_FALSE"},
    {0x80004001, "E_NOTIMPL"},
    {0x80004002, "E_NOINTERFACE"},
    {0x80004003, "E_POINTER"},
    {0x80004004, "E_ABORT"},
    {0x80004005, "E_FAIL"},
    {0x8000FFFF, "E_UNEXPECTED"},
    {0x80070005, "E_ACCESSDENIED"},
    {0x80070006, "E_HANDLE"},
    {0x8007000E, "E_OUTOFMEMORY"},
    {0x80070057, "E_INVALIDARG"},
    {0x88760818, "D3DERR_WRONGTEXTUREFORMAT"},
    {0x88760819, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {0x8876081A, "D3DERR_UNSUPPORTEDCOLORARG"},
    {0x8876081B, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {0x8876081C, "D3DERR_UNSUPPORTEDALPHAARG"},
    {0x8876081D, "D3DERR_TOOMANYOPERATIONS"},
    {0x8876081E, "D3DERR_CONFLICTINGTEXTUREFILTER"},
    {0x8876081F, "D3DERR_UNSUPPORTEDFACTORVALUE"},
    {0x88760822, "D3DERR_CONFLICTINGRENDERSTATE"},
    {0x88760823, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {0x88760826, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {0x88760827, "D3DERR_DRIVERINTERNALERROR"},
    {0x88760866, "D3DERR_NOTFOUND"},
    {0x88760867, "D3DERR_MOREDATA"},
    {0x88760868, "D3DERR_DEVICELOST"},
    {0x88760869, "D3DERR_DEVICENOTRESET"},
    {0x8876086A, "D3DERR_NOTAVAILABLE"},
    {0x8876086B, "D3DERR_INVALIDDEVICE"},
    {0x8876086C, "D3DERR_INVALIDCALL"},
    {0x8876086D, "D3DERR_DRIVERINVALIDCALL"},
    {0x8876017C, "D3DERR_OUTOFVIDEOMEMORY"},
    {0x88760B54, "D3DXERR_CANNOTMODIFYINDEXBUFFER"},
    {0x88760B55, "D3DXERR_INVALIDMESH"},
    {0x88760B56, "D3DXERR_CANNOTATTRSORT"},
    {0x88760B57, "D3DXERR_SKINNINGNOTSUPPORTED"},
    {0x88760B58, "D3DXERR_TOOMANYINFLUENCES"},
    {0x88760B59, "D3DXERR_INVALIDDATA"},
    {0x88760B5A, "D3DXERR_LOADEDMESHASNODATA"},
    // Sound output
    {0x0878000A, "DS_NO_VIRTUALIZATION"},
    {0x8878000A, "DSERR_ALLOCATED"},
    {0x8878001E, "DSERR_CONTROLUNAVAIL"},
    {0x88780032, "DSERR_INVALIDCALL"},
    {0x88780046, "DSERR_PRIOLEVELNEEDED"},
    {0x88780064, "DSERR_BADFORMAT"},
    {0x88780078, "DSERR_NODRIVER"},
    {0x88780082, "DSERR_ALREADYINITIALIZED"},
    {0x88780096, "DSERR_BUFFERLOST"},
    {0x887800A0, "DSERR_OTHERAPPHASPRIO"},
    {0x887800AA, "DSERR_UNINITIALIZED"},
    // Input devices
    {0x8007000C, "DIERR_NOTACQUIRED"},
    {0x8007001E, "DIERR_INPUTLOST"},
    {0x80070015, "DIERR_NOTINITIALIZED"},
    {0x800700AA, "DIERR_ACQUIRED"},
    {0x80040154, "DIERR_DEVICENOTREG"},
    {0x80070002, "DIERR_NOTFOUND"},
    {0x8007047E, "DIERR_OLDDIRECTINPUTVERSION"},
    {0x80040200, "DIERR_NOTBUFFERED"},
};

}  // namespace

std::string ResultName(Result r) {
  // The table holds unsigned codes, so the signed result is converted first: -2147467259 becomes
  // 0x80004005 and is found as E_FAIL.
  const auto code = static_cast<uint32_t>(r);
  for (const auto& n : kNames) {
    // The first match wins, which matters for codes that layers share: the input layer's
    // INVALIDPARAM, 0x80070057, is named E_INVALIDARG. A second entry with the same code would
    // never be reached.
    if (n.code == code) return n.name;
  }
  char text[256];
  // Padded to eight digits, so 0x1234 prints as 0x00001234.
  std::snprintf(text, sizeof text, "Unrecognized error: 0x%08x", code);
  return text;
}

void LogFailure(std::string_view call, std::string_view text) {
  std::string line;
  // The fixed text takes 21 characters, so 24 leaves room for the whole line without growing the
  // string again.
  line.reserve(call.size() + text.size() + 24);
  line.append(call).append(" failed with error ").append(text).append("\r\n");
  DebugOutput(line);
}

bool CheckResult(Result r, std::string_view call) {
  // Only the sign decides. Positive codes such as S_FALSE, or an input buffer overflow, count as
  // success and are not logged.
  if (r >= 0) return false;
  LogFailure(call, ResultName(r));
  return true;
}

}  // namespace kes
