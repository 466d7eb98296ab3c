#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "apply/AddressGuards.h"
#include "change/ChangeRun.h"
#include "common/ParamList.h"
#include "exchange/DevicePassword.h"
#include "reading/DeviceReader.h"
#include "settings/SettingsMapping.h"

class QGroupBox;
class QLineEdit;

namespace Ui {
class TMainForm;
}

namespace kvl {

// The configurator's one window: connects to a device, shows its settings in
// the panel of its kind and applies what the user changed.
class TMainForm : public QWidget, private kvl::TSettingsView {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // Pastes the address into the address box and presses Enter there, as the
  // user would: trimmed and coloured, connected when it is valid.
  void EnterAddress(const QString& address);

  bool IsConnected() const { return FIsConnected; }
  kvl::TKvlType KvlType() const { return FKvlType; }
  bool IsIpAddressStatic() const;
  // What was read from the device, "KVLTYPE" first.
  const kvl::ParamList& DeviceParams() const { return FDeviceParams; }
  // The lines posted by the last Apply.
  const kvl::ParamList& ApplyParams() const { return FApplyParams; }
  // What Apply checks a new static ip against before it posts; by default
  // this computer's networks as they are at each Apply.
  void SetAddressGuards(kvl::TGuardOptions guards) { FGuards = std::move(guards); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BindEvents();
  void FormCreate();

  void SetIsConnected(bool value);
  bool ConfirmAddressMove(const std::string& address,
                          const std::optional<kvl::TSettingsRecord>& before,
                          const kvl::TSettingsRecord& wanted);
  void SetKvlType(kvl::TKvlType value);
  void SetIsIpAddressStatic(bool value);
  void SetSettingsEnabled(bool value);
  void SetGroupEnabled(QGroupBox* group, bool value);
  void MarkEditValidity(QWidget* edit, bool valid);
  void TrimEditText(QLineEdit* edit);
  void ShowMessage(const QString& text);
  void ShowMessage(const std::string& text);
  // Whether the password setting and the password file can be used for an
  // Apply; tells the user why when they cannot.
  bool CheckPasswordSources();

  void ConDisconButtonClick();
  void IPAddressEditChange();
  void IPAddressEditKeyDown();
  void StreamTypeEditChange();
  void StreamConnTypeCKEditChange();
  void VolumeEditChange();
  void StreamBitrateCKEditChange();
  void KVLCKSettingsGBoxClick();
  void ShowTestActionExecute();

  void IpAddressDhcpRadioChange();
  void IpAddressStaticRadioChange();
  void NewEditChange(QLineEdit* sender);

  void ShowDeviceSettings();
  kvl::TControlValues ControlValues() const;
  void BuildApplyParams(const std::string& password);
  // Shows what the journal of changes has to tell, when anything.
  // Tells why the journal could not record an Apply, the first time only.
  void ShowJournalProblem(const std::string& error);
  void ApplyButtonClick();
  void ResetButtonClick();

  // The settings controls as the core fills them, in the order it shows them.
  void SetSonicIp(bool checked) override;
  void SetNewIpAddress(const std::string& text) override;
  void SetNewMask(const std::string& text) override;
  void SetNewGateway(const std::string& text) override;
  void SetIpAddressStatic(bool isStatic) override;
  void SetNewIpAddressCK(const std::string& text) override;
  void SetNewMaskCK(const std::string& text) override;
  void SetNewGatewayCK(const std::string& text) override;
  void SetStreamConnTypeCK(int index) override;
  void SetStreamIpAddressCK(const std::string& text) override;
  void StreamConnTypeCKChanged() override;
  void SetStreamBitrateCK(int index) override;
  void SetVolume(const std::string& text) override;
  void SetStreamType(int index) override;
  void SetStreamIpAddress(const std::string& text) override;
  void StreamTypeChanged() override;

  std::unique_ptr<Ui::TMainForm> ui;
  bool FIsConnected = false;
  kvl::TKvlType FKvlType = kvl::kvlUnknown;
  kvl::ParamList FDeviceParams;
  // The password the connected unit accepted: Apply authorises with it and
  // writes it back, so that the unit keeps its own.
  std::string FUnitPassword;
  kvl::ParamList FApplyParams;
  // Every Apply goes through it and is journaled; one that cannot be is
  // still posted, and the reason is told once per window.
  kvl::TChangeRun FChanges;
  bool FJournalProblemTold = false;
  std::optional<kvl::TGuardOptions> FGuards;
  int SavedHeight = 0;
  bool FPlacedWithFrame = false;
};

}  // namespace kvl
