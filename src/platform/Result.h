#pragma once
// Result codes of the device, sound and input layers (the documented 32-bit values),
// their symbolic names, and the shared failure log helpers.
#include <cstdint>
#include <string>
#include <string_view>

namespace kes {

using Result = int32_t;

constexpr Result MakeResult(uint32_t code) { return static_cast<Result>(code); }
constexpr bool Failed(Result r) { return r < 0; }
constexpr bool Succeeded(Result r) { return r >= 0; }

namespace res {
constexpr Result OK = 0;
constexpr Result S_FALSE_ = 1;
constexpr Result E_FAIL_ = MakeResult(0x80004005);
constexpr Result E_NOTIMPL_ = MakeResult(0x80004001);
constexpr Result E_OUTOFMEMORY_ = MakeResult(0x8007000E);
constexpr Result E_INVALIDARG_ = MakeResult(0x80070057);
// Graphics device
constexpr Result WRONGTEXTUREFORMAT = MakeResult(0x88760818);
constexpr Result UNSUPPORTEDCOLOROPERATION = MakeResult(0x88760819);
constexpr Result UNSUPPORTEDCOLORARG = MakeResult(0x8876081A);
constexpr Result UNSUPPORTEDALPHAOPERATION = MakeResult(0x8876081B);
constexpr Result UNSUPPORTEDALPHAARG = MakeResult(0x8876081C);
constexpr Result TOOMANYOPERATIONS = MakeResult(0x8876081D);
constexpr Result CONFLICTINGTEXTUREFILTER = MakeResult(0x8876081E);
constexpr Result UNSUPPORTEDFACTORVALUE = MakeResult(0x8876081F);
constexpr Result CONFLICTINGRENDERSTATE = MakeResult(0x88760822);
constexpr Result UNSUPPORTEDTEXTUREFILTER = MakeResult(0x88760823);
constexpr Result CONFLICTINGTEXTUREPALETTE = MakeResult(0x88760826);
constexpr Result DRIVERINTERNALERROR = MakeResult(0x88760827);
constexpr Result NOTFOUND = MakeResult(0x88760866);
constexpr Result MOREDATA = MakeResult(0x88760867);
constexpr Result DEVICELOST = MakeResult(0x88760868);
constexpr Result DEVICENOTRESET = MakeResult(0x88760869);
constexpr Result NOTAVAILABLE = MakeResult(0x8876086A);
constexpr Result INVALIDDEVICE = MakeResult(0x8876086B);
constexpr Result INVALIDCALL = MakeResult(0x8876086C);
constexpr Result DRIVERINVALIDCALL = MakeResult(0x8876086D);
constexpr Result OUTOFVIDEOMEMORY = MakeResult(0x8876017C);
constexpr Result D3DXERR_INVALIDDATA = MakeResult(0x88760B59);
}  // namespace res

// Symbolic name of a result code ("D3DERR_INVALIDCALL"), or
// "Unrecognized error: 0x%0.8x" for a code without one; at most 256 characters.
std::string ResultName(Result r);

// Writes call + " failed with error " + text + "\r\n" to the debug output.
void LogFailure(std::string_view call, std::string_view text);

// For a failing (negative) result: logs it under call and returns true.
bool CheckResult(Result r, std::string_view call);

}  // namespace kes
