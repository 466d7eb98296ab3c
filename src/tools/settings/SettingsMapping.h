#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/ParamList.h"
#include "reading/DeviceReader.h"

namespace kvl {

// Raised when a bandwidth code read from the device is not an integer.
class TConvertError : public std::runtime_error {
 public:
  explicit TConvertError(const std::string& text);
};

// The settings controls of the window, one setter per control, called in the
// order in which the values are shown. The window sets its real controls (and
// so runs their change handlers); TControlValuesView fills a plain record.
class TSettingsView {
 public:
  virtual ~TSettingsView() = default;

  virtual void SetSonicIp(bool checked) = 0;
  virtual void SetNewIpAddress(const std::string& text) = 0;
  virtual void SetNewMask(const std::string& text) = 0;
  virtual void SetNewGateway(const std::string& text) = 0;
  virtual void SetIpAddressStatic(bool isStatic) = 0;
  virtual void SetNewIpAddressCK(const std::string& text) = 0;
  virtual void SetNewMaskCK(const std::string& text) = 0;
  virtual void SetNewGatewayCK(const std::string& text) = 0;
  virtual void SetStreamConnTypeCK(int index) = 0;
  virtual void SetStreamIpAddressCK(const std::string& text) = 0;
  // The CK connection type was set: update what depends on it.
  virtual void StreamConnTypeCKChanged() = 0;
  virtual void SetStreamBitrateCK(int index) = 0;
  virtual void SetVolume(const std::string& text) = 0;
  virtual void SetStreamType(int index) = 0;
  virtual void SetStreamIpAddress(const std::string& text) = 0;
  // The stream type was set: update what depends on it.
  virtual void StreamTypeChanged() = 0;
};

// What the settings controls hold. Indexes are -1 when nothing is selected.
struct TControlValues {
  bool sonicIp = false;
  bool ipAddressStatic = false;
  std::string newIpAddress;
  std::string newMask;
  std::string newGateway;
  std::string newIpAddressCK;
  std::string newMaskCK;
  std::string newGatewayCK;
  int streamConnTypeCK = -1;
  std::string streamIpAddressCK;
  int streamBitrateCK = 4;
  std::string volume = "75";
  int streamType = -1;
  std::string streamIpAddress;
};

// A view that only records the values.
class TControlValuesView : public TSettingsView {
 public:
  explicit TControlValuesView(TControlValues& values) : FValues(values) {}

  void SetSonicIp(bool checked) override { FValues.sonicIp = checked; }
  void SetNewIpAddress(const std::string& text) override { FValues.newIpAddress = text; }
  void SetNewMask(const std::string& text) override { FValues.newMask = text; }
  void SetNewGateway(const std::string& text) override { FValues.newGateway = text; }
  void SetIpAddressStatic(bool isStatic) override { FValues.ipAddressStatic = isStatic; }
  void SetNewIpAddressCK(const std::string& text) override { FValues.newIpAddressCK = text; }
  void SetNewMaskCK(const std::string& text) override { FValues.newMaskCK = text; }
  void SetNewGatewayCK(const std::string& text) override { FValues.newGatewayCK = text; }
  void SetStreamConnTypeCK(int index) override { FValues.streamConnTypeCK = index; }
  void SetStreamIpAddressCK(const std::string& text) override { FValues.streamIpAddressCK = text; }
  void StreamConnTypeCKChanged() override {}
  void SetStreamBitrateCK(int index) override { FValues.streamBitrateCK = index; }
  void SetVolume(const std::string& text) override { FValues.volume = text; }
  void SetStreamType(int index) override { FValues.streamType = index; }
  void SetStreamIpAddress(const std::string& text) override { FValues.streamIpAddress = text; }
  void StreamTypeChanged() override {}

 private:
  TControlValues& FValues;
};

// Copies the device's values into the view, step by step. Replaces an empty
// "S800" in `deviceParams` by "S700". Raises TIpAddressError for a malformed
// address and TConvertError for a bandwidth code that is not an integer; the
// view keeps what was set before the error.
void ShowDeviceSettings(ParamList& deviceParams, TSettingsView& view);

// Rebuilds `applyParams` from the controls: the fixed, ordered lines posted for
// a device of `kind`. Raises TIpAddressError for a malformed network box; the
// lines added before it stay.
void BuildApplyParams(TKvlType kind, const TControlValues& controls, const std::string& password,
                      ParamList& applyParams);

// Whether BuildApplyParams puts the password into the line of this name.
bool IsPasswordLine(std::string_view name);

}  // namespace kvl
