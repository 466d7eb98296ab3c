/*
 * Translates between a device's named parameters and the settings controls. ShowDeviceSettings
 * joins octets, turns codes into list indexes and pushes the results into a view; BuildApplyParams
 * turns control values back into ordered "name=value" lines. Both use the same index numbers for
 * the lists, so a change to one side needs the same change on the other. The password is only
 * written, and IsPasswordLine finds its lines by the constants they are built from.
 */
#include "SettingsMapping.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "address/Ipv4Address.h"
#include "address/StreamAddress.h"

namespace kvl {

TConvertError::TConvertError(const std::string& text)
    : std::runtime_error("\"" + text + "\" is an invalid integer") {}

namespace {

// Points at code 24, that is 192 kbit/s; used when the device's code is empty or not in the list.
constexpr int kDefaultBitrateIndex = 4;
// Bandwidth codes (kbit/s divided by 8) by index of the bandwidth list.
constexpr std::array<int, 7> kBitrateCodes = {8, 12, 16, 20, 24, 32, 40};

// The lines that carry the password: the OK's login and its password, the
// CK's four password lines.
constexpr std::string_view kOkLoginLine = "a";
constexpr std::string_view kOkPasswordLine = "P1";
constexpr std::array<std::string_view, 4> kCkPasswordLines = {"S122", "S130", "S138", "S146"};
constexpr const char* kStreamPort = "4444";

// Joins the octets as text without checking them.
std::string Dotted(const ParamList& params, const char* a, const char* b, const char* c,
                   const char* d) {
  return params.GetValue(a) + "." + params.GetValue(b) + "." + params.GetValue(c) + "." +
         params.GetValue(d);
}

// A signed decimal 32-bit integer, the whole text.
int StrToInt(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars takes a minus but no plus, so a plus is skipped by hand: "+24" gives 24, while
  // "+" and "+-24" still fail.
  if (first != last && *first == '+' && first + 1 != last && first[1] != '-') ++first;
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  // Trailing text such as "24 " and values beyond 32 bits, such as 2147483648, are errors too.
  if (first == last || ec != std::errc() || end != last) throw TConvertError(text);
  return value;
}

int BitrateIndex(const std::string& code) {
  // Tested before parsing, as StrToInt throws on empty text. Code 40 gives index 6; code 10 is not
  // listed and gives 4.
  if (code.empty()) return kDefaultBitrateIndex;
  const int value = StrToInt(code);
  for (std::size_t i = 0; i < kBitrateCodes.size(); ++i)
    if (kBitrateCodes[i] == value) return static_cast<int>(i);
  return kDefaultBitrateIndex;
}

void AddNetwork(const std::string& address, const std::string& mask, const std::string& gateway,
                ParamList& out) {
  std::string o1, o2, o3, o4;
  SplitIpToStrings(address, o1, o2, o3, o4);
  out.Add("B0=" + o1);
  out.Add("B1=" + o2);
  out.Add("B2=" + o3);
  out.Add("B3=" + o4);
  SplitIpToStrings(mask, o1, o2, o3, o4);
  out.Add("N8B0=" + o1);
  out.Add("N8B1=" + o2);
  out.Add("N8B2=" + o3);
  out.Add("N8B3=" + o4);
  // No gateway is posted as four zeros, which ShowDeviceSettings shows as an empty box again.
  if (gateway.empty()) {
    o1 = o2 = o3 = o4 = "0";
  } else {
    SplitIpToStrings(gateway, o1, o2, o3, o4);
  }
  out.Add("B4=" + o1);
  out.Add("B5=" + o2);
  out.Add("B6=" + o3);
  out.Add("B7=" + o4);
}

}  // namespace

void ShowDeviceSettings(ParamList& deviceParams, TSettingsView& view) {
  // A reference, not a copy: the value put into "S800" further down is seen through it.
  const ParamList& p = deviceParams;
  // The flag is inverted: "0" means checked, and other text means unchecked.
  view.SetSonicIp(p.GetValue("B277b7") == "0");

  const std::string address = Dotted(p, "B0", "B1", "B2", "B3");
  const std::string mask = Dotted(p, "N8B0", "N8B1", "N8B2", "N8B3");
  const std::string gateway = Dotted(p, "B4", "B5", "B6", "B7");

  if (IpToLongWord(address) != 0) {
    view.SetNewIpAddress(address);
    view.SetNewMask(mask);
    view.SetNewGateway(IpToLongWord(gateway) != 0 ? gateway : std::string());
    view.SetIpAddressStatic(true);
  } else {
    view.SetNewIpAddress({});
    view.SetNewMask({});
    view.SetNewGateway({});
    view.SetIpAddressStatic(false);
  }

  view.SetNewIpAddressCK(address);
  view.SetNewMaskCK(mask);
  view.SetNewGatewayCK(IpToLongWord(gateway) != 0 ? gateway : std::string());

  const std::string b527 = p.GetValue("B527");
  const std::string s944 = p.GetValue("S944");
  const std::string b528 = p.GetValue("B528");
  const std::string s1042 = p.GetValue("S1042");
  // B527 is asked first, so S944 wins when both codes are "6". With neither, the connection is 0
  // and the address empty.
  const std::string* source = b527 == "6" ? &s944 : b528 == "6" ? &s1042 : nullptr;
  if (source) {
    view.SetStreamConnTypeCK(IsMulticastIp(*source) ? 2 : 1);
    view.SetStreamIpAddressCK(*source);
  } else {
    view.SetStreamConnTypeCK(0);
    view.SetStreamIpAddressCK({});
  }
  view.StreamConnTypeCKChanged();

  view.SetStreamBitrateCK(BitrateIndex(p.GetValue("B505")));
  view.SetVolume(p.GetValue("B244"));

  // Must come before the parse below, which reads "S800".
  if (p.GetValue("S800").empty()) deviceParams.SetValue("S800", p.GetValue("S700"));

  TStreamAddressKind kind;
  std::string streamAddress;
  if (ParseStreamAddress(p.GetValue("S800"), kind, streamAddress)) {
    switch (kind) {
      case skRequest:
        view.SetStreamType(2);
        break;
      case skUnicast:
        view.SetStreamType(0);
        break;
      case skMulticast:
        view.SetStreamType(1);
        break;
      // The list has no item for these kinds, so the type stays as it was (-1 in fresh
      // TControlValues) while the address is still set.
      case skHttp:
      case skNone:
        break;
    }
    view.SetStreamIpAddress(streamAddress);
  } else {
    view.SetStreamType(2);
    view.SetStreamIpAddress({});
  }
  view.StreamTypeChanged();
}

void BuildApplyParams(TKvlType kind, const TControlValues& c, const std::string& password,
                      ParamList& out) {
  out.Clear();
  out.Add("L=uiradvanced.html");
  if (kind == kvlOK) out.Add(std::string(kOkLoginLine) + "=" + password);
  // Kinds other than OK post 1 whatever the control holds.
  out.Add(kind == kvlOK && c.sonicIp ? "B277b7=0" : "B277b7=1");

  if (kind != kvlOK) {
    AddNetwork(c.newIpAddressCK, c.newMaskCK, c.newGatewayCK, out);
  } else if (c.ipAddressStatic) {
    AddNetwork(c.newIpAddress, c.newMask, c.newGateway, out);
  } else {
    // Twelve zeros stand for dhcp, which is how ShowDeviceSettings reads an address of 0.0.0.0.
    for (const char* name :
         {"B0", "B1", "B2", "B3", "N8B0", "N8B1", "N8B2", "N8B3", "B4", "B5", "B6", "B7"})
      out.Add(std::string(name) + "=0");
  }

  if (kind == kvlOK) {
    out.Add("B244=" + c.volume);
    out.Add("S700=rtp://0.0.0.0:5555");
    // Type 0 posts a fixed address, so streamIpAddress is not sent. With no type selected (-1)
    // there is no S800 line.
    switch (c.streamType) {
      case 0:
        out.Add(std::string("S800=rtp://0.0.0.0:") + kStreamPort);
        break;
      case 1:
        out.Add("S800=rtp://" + c.streamIpAddress + ":" + kStreamPort);
        break;
      case 2:
        out.Add("S800=brtp://" + c.streamIpAddress + ":" + kStreamPort);
        break;
      default:
        break;
    }
    out.Add("S900=");
  }

  if (kind == kvlCK) {
    // As this is not "6", reading the unit back goes on to B528 and S1042, where the address is
    // put below.
    out.Add("B527=7");
    out.Add("S944=0.0.0.0");
    out.Add(std::string("W511=") + kStreamPort);
    switch (c.streamConnTypeCK) {
      case 0:
        out.Add("B528=3");
        out.Add("S1042=");
        out.Add("W513=0");
        break;
      case 1:
      case 2:
        out.Add("B528=6");
        out.Add("S1042=" + c.streamIpAddressCK);
        out.Add(std::string("W513=") + kStreamPort);
        break;
      default:
        break;
    }
    out.Add("B486=1");
    out.Add("B504=2");
    // Index 5 posts 32; -1 posts no bandwidth line at all.
    if (c.streamBitrateCK >= 0 && c.streamBitrateCK < static_cast<int>(kBitrateCodes.size()))
      out.Add("B505=" + std::to_string(kBitrateCodes[c.streamBitrateCK]));
  }

  out.Add("W283=" + std::to_string(kFirstDevicePort));

  if (kind == kvlOK) out.Add(std::string(kOkPasswordLine) + "=" + password);
  if (kind == kvlCK)
    for (std::string_view name : kCkPasswordLines) out.Add(std::string(name) + "=" + password);
}

// A new password line in BuildApplyParams must be added here as well, or it will not be
// recognised.
bool IsPasswordLine(std::string_view name) {
  return name == kOkLoginLine || name == kOkPasswordLine ||
         std::find(kCkPasswordLines.begin(), kCkPasswordLines.end(), name) !=
             kCkPasswordLines.end();
}

}  // namespace kvl
