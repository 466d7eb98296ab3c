#include "MainUnit.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>
#include <QRegion>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <limits>
#include <optional>
#include <utility>

#include "EditColors.h"
#include "KvlApplication.h"
#include "MessageBox.h"
#include "QtText.h"
#include "TextBox.h"
#include "WindowPlacement.h"
#include "address/Ipv4Address.h"
#include "apply/ApplyText.h"
#include "credentials/DevicePasswords.h"
#include "exchange/DevicePassword.h"
#include "exchange/HttpExchange.h"
#include "journal/ChangeJournal.h"
#include "settings/SettingsRecord.h"
#include "ui_MainUnit.h"

namespace kvl {

namespace {

// The place of the form on the screen.
const QPoint FormPosition(446, 133);

constexpr int ConnectionPanelWidth = 80;
constexpr int KindPanelWidth = 210;

// The hourglass over the window for as long as a device exchange blocks it,
// however the exchange ends.
class TWaitCursor {
 public:
  explicit TWaitCursor(QWidget* window) : FWindow(window) { FWindow->setCursor(Qt::WaitCursor); }
  ~TWaitCursor() { FWindow->unsetCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;

 private:
  QWidget* FWindow;
};

// Edit boxes of the form: line edits and the spin edit.
bool IsEditBox(const QWidget* control) {
  return qobject_cast<const QLineEdit*>(control) || qobject_cast<const QAbstractSpinBox*>(control);
}

// Controls come from the form description and carry its names; Qt's own
// helper widgets are unnamed or named "qt_...".
bool IsFormControl(const QWidget* control) {
  const QString name = control->objectName();
  return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

void SetEditColor(QWidget* edit, const QColor& color) {
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, color);
  edit->setPalette(palette);
}

// Back to the background the box would have by default.
void SetDefaultEditColor(QWidget* edit) {
  edit->setPalette(QPalette());
}

// The enabled flag of the control itself, whatever its parents' state.
bool IsOwnEnabled(const QWidget* control) {
  return !control->testAttribute(Qt::WA_ForceDisabled);
}

void SetFontStyle(QWidget* control, bool bold) {
  QFont font = control->font();
  font.setBold(bold);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  control->setFont(font);
}

// The caret columns count characters, so a character outside the BMP is one
// column although it takes two UTF-16 units.
int ColumnOfPosition(const QString& text, int position) {
  int column = 0;
  for (int i = 0; i < position && i < text.size(); ++i) {
    if (!text.at(i).isLowSurrogate()) ++column;
  }
  return column;
}

int PositionOfColumn(const QString& text, int column) {
  int position = 0;
  for (int seen = 0; seen < column && position < text.size(); ++seen) {
    position += (text.at(position).isHighSurrogate() && position + 1 < text.size()) ? 2 : 1;
  }
  return position;
}

// Disabling the control that has the focus leaves the focus with the window
// itself, not with any control, as a native window does. Qt would pass it on
// to the next control, where a second Enter presses a button nobody chose.
// The window then still takes its shortcuts, and Tab enters the controls.
void SetControlEnabled(QWidget* control, bool enabled) {
  QWidget* window = control->window();
  QWidget* focus = window->focusWidget();
  if (!enabled && focus != nullptr && (focus == control || control->isAncestorOf(focus))) {
    window->setFocus(Qt::OtherFocusReason);
  }
  control->setEnabled(enabled);
}

bool IsBlankOrControl(QChar character) {
  return character.unicode() <= 32;
}

// Captions size themselves to their text: the places of the form suit Tahoma,
// and the fonts standing in for it need a few pixels more.
void FitCaptionsToText(QWidget* form) {
  for (QWidget* control : form->findChildren<QWidget*>()) {
    const bool isCaption = qobject_cast<QLabel*>(control) || qobject_cast<QCheckBox*>(control) ||
                           qobject_cast<QRadioButton*>(control);
    if (isCaption && control->sizeHint().width() > control->width()) {
      control->resize(control->sizeHint().width(), control->height());
    }
  }
}

// The radio button on the top edge of the address group serves as its
// caption: the group's frame line must not run through the radio's text.
void LeaveFrameOpenUnder(QWidget* group, const QWidget* caption) {
  QRegion drawn(group->rect());
  drawn -= QRect(group->mapFromParent(caption->pos()), caption->size());
  group->setMask(drawn);
}

// Runs a handler as an event does: an error it raises ends the handler and
// goes to the default report, without unwinding through Qt.
template <typename THandler>
auto Guarded(THandler handler) {
  return [handler] {
    try {
      handler();
    } catch (const std::exception& error) {
      ReportUnhandledError(error);
    }
  };
}

// The window's changes: journaled under its own name, in Russian.
kvl::TChangeRunOptions WindowChangeOptions() {
  kvl::TChangeRunOptions options;
  options.program = "kvl-configurator";
  options.journalPath = kvl::DefaultJournalPath();
  options.apply.language = kvl::TLanguage::Russian;
  return options;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TMainForm>()), FChanges(WindowChangeOptions()) {
  ui->setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  PlaceWindow(this, FormPosition);

  // uic cannot store a pixel size; Tahoma is missing off Windows and the next
  // two have close metrics.
  QFont formFont = font();
  formFont.setFamilies(
      {QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  formFont.setPixelSize(11);
  setFont(formFont);

  FitCaptionsToText(this);
  LeaveFrameOpenUnder(ui->IpAddressGBox, ui->IpAddressStaticRadio);

  ui->ConnectionPanel->setFixedWidth(ConnectionPanelWidth);
  ui->KindPanel->setFixedWidth(KindPanelWidth);
  ui->MainStatusBar->addWidget(ui->ConnectionPanel);
  ui->MainStatusBar->addWidget(ui->KindPanel);

  // The form's initial values are in place before the events are bound: like
  // loading a form, that raises no change handler, so the overlay starts empty.
  BindEvents();
  FormCreate();
  // Once the window is up: a password setting that cannot be used is told at
  // start-up, not first on Apply.
  QTimer::singleShot(0, this, Guarded([this] { CheckPasswordSources(); }));
}

TMainForm::~TMainForm() = default;

// Placed again when first shown: the window's frame is known by then on most
// platforms, and it must fit on the screen too.
void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FPlacedWithFrame) return;
  FPlacedWithFrame = true;
  PlaceWindow(this, FormPosition);
}

void TMainForm::BindEvents() {
  const auto on = [this](auto method) { return Guarded([this, method] { (this->*method)(); }); };
  connect(ui->IPAddressEdit, &QLineEdit::textChanged, this, on(&TMainForm::IPAddressEditChange));
  // Return and Enter, whatever modifier is held.
  connect(ui->IPAddressEdit, &QLineEdit::returnPressed, this, on(&TMainForm::IPAddressEditKeyDown));
  connect(ui->ConDisconButton, &QPushButton::clicked, this, on(&TMainForm::ConDisconButtonClick));
  // activated: only the user's picks; the code sets indexes without it.
  connect(ui->StreamTypeEdit, &QComboBox::activated, this, on(&TMainForm::StreamTypeEditChange));
  connect(ui->StreamConnTypeCKEdit, &QComboBox::activated, this,
          on(&TMainForm::StreamConnTypeCKEditChange));
  connect(ui->StreamBitrateCKEdit, &QComboBox::activated, this,
          on(&TMainForm::StreamBitrateCKEditChange));
  connect(ui->VolumeEdit, &TVolumeSpinEdit::ShownTextChanged, this,
          on(&TMainForm::VolumeEditChange));
  connect(ui->KVLCKSettingsGBox, &QGroupBox::clicked, this, on(&TMainForm::KVLCKSettingsGBoxClick));
  connect(ui->ShowTestAction, &QAction::triggered, this, on(&TMainForm::ShowTestActionExecute));

  connect(ui->IpAddressDhcpRadio, &QRadioButton::toggled, this,
          on(&TMainForm::IpAddressDhcpRadioChange));
  connect(ui->IpAddressStaticRadio, &QRadioButton::toggled, this,
          on(&TMainForm::IpAddressStaticRadioChange));
  for (QLineEdit* edit : {ui->NewIPAddressEdit, ui->NewMaskEdit, ui->NewGWEdit}) {
    connect(edit, &QLineEdit::textChanged, this, Guarded([this, edit] { NewEditChange(edit); }));
  }

  connect(ui->ApplyButton, &QPushButton::clicked, this, on(&TMainForm::ApplyButtonClick));
  connect(ui->ResetButton, &QPushButton::clicked, this, on(&TMainForm::ResetButtonClick));
}

void TMainForm::FormCreate() {
  SavedHeight = height();
  FDeviceParams.Clear();
  FApplyParams.Clear();
  // A line edit drops its selection when it loses focus, so only the length
  // limit needs setting.
  ui->VolumeEdit->SetMaxTextLength(3);
  // The address box takes whatever is pasted: Qt's default limit would cut a
  // long text in silence and could leave a valid address behind.
  ui->IPAddressEdit->setMaxLength(std::numeric_limits<int>::max());
  IPAddressEditChange();
  SetIsConnected(false);
}

void TMainForm::EnterAddress(const QString& address) {
  QLineEdit* box = ui->IPAddressEdit;
  if (!box->isEnabled()) return;
  box->setFocus(Qt::OtherFocusReason);
  box->selectAll();
  box->insert(address);
  Guarded([this] { IPAddressEditKeyDown(); })();
}

bool TMainForm::IsIpAddressStatic() const {
  return ui->IpAddressStaticRadio->isChecked();
}

// Every step runs on every call, also when the value does not change; the
// stored flag is set last, so the steps still read the previous state.
void TMainForm::SetIsConnected(bool value) {
  SetSettingsEnabled(value);
  SetControlEnabled(ui->ResetButton, value);
  SetControlEnabled(ui->ApplyButton, value);
  ui->ConDisconButton->setText(value ? QStringLiteral("Отключиться")
                                     : QStringLiteral("Подключиться"));
  SetControlEnabled(ui->IPAddressEdit, !value);
  if (value) {
    SetKvlType(kvl::KvlTypeFromParams(FDeviceParams));
    SetDefaultEditColor(ui->IPAddressEdit);
    ui->IPAddressEdit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    SetFontStyle(ui->IPAddressEdit, true);
    ui->ConnectionPanel->setText(QStringLiteral(" Подключено"));
    ShowDeviceSettings();
  } else {
    SetKvlType(kvl::kvlUnknown);
    ui->ConnectionPanel->setText(QStringLiteral(" Отключено"));
    SetFontStyle(ui->IPAddressEdit, false);
    ui->IPAddressEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    IPAddressEditChange();
  }
  FIsConnected = value;
}

void TMainForm::SetKvlType(kvl::TKvlType value) {
  FKvlType = value;
  resize(width(), SavedHeight);
  switch (value) {
    case kvl::kvlOK:
      ui->KindPanel->setText(QStringLiteral(" КВЛ ОК"));
      ui->KVLCKSettingsGBox->hide();
      ui->KVLSettingsGBox->show();
      break;
    case kvl::kvlCK:
      ui->KindPanel->setText(QStringLiteral(" КВЛ ЦК"));
      ui->KVLSettingsGBox->hide();
      ui->KVLCKSettingsGBox->show();
      break;
    case kvl::kvlUnknown:
      // The panel of the last device stays in view.
      ui->KindPanel->clear();
      break;
  }
}

void TMainForm::SetIsIpAddressStatic(bool value) {
  if (value) {
    ui->IpAddressStaticRadio->setChecked(true);
  } else {
    ui->IpAddressDhcpRadio->setChecked(true);
  }
  SetControlEnabled(ui->IpAddressGBox, value);
  // Tab reaches the checked button of the pair, as in a native dialog; Qt
  // would keep the one that last had focus.
  ui->IpAddressStaticRadio->setFocusPolicy(value ? Qt::StrongFocus : Qt::ClickFocus);
  ui->IpAddressDhcpRadio->setFocusPolicy(value ? Qt::ClickFocus : Qt::StrongFocus);
}

void TMainForm::SetSettingsEnabled(bool value) {
  ui->VolumeOverEdit->setVisible(!value);
  SetGroupEnabled(ui->KVLSettingsGBox, value);
  if (value) StreamTypeEditChange();
  SetGroupEnabled(ui->KVLCKSettingsGBox, value);
  if (value) StreamConnTypeCKEditChange();
}

void TMainForm::SetGroupEnabled(QGroupBox* group, bool value) {
  // Direct children in the order of the form description.
  const QList<QWidget*> controls =
      group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* control : controls) {
    if (!IsFormControl(control)) continue;
    SetControlEnabled(control, value);
    if (!value && IsEditBox(control)) SetDefaultEditColor(control);
    if (auto* nested = qobject_cast<QGroupBox*>(control)) SetGroupEnabled(nested, value);
  }
}

void TMainForm::MarkEditValidity(QWidget* edit, bool valid) {
  if (IsOwnEnabled(edit)) {
    SetEditColor(edit, valid ? ValidEditColor : InvalidEditColor);
  } else {
    SetDefaultEditColor(edit);
  }
}

void TMainForm::TrimEditText(QLineEdit* edit) {
  const QString text = edit->text();
  const int column = ColumnOfPosition(text, edit->cursorPosition());
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && IsBlankOrControl(text.at(first))) ++first;
  while (last > first && IsBlankOrControl(text.at(last - 1))) --last;
  const QString trimmed = text.mid(first, last - first);
  if (trimmed == text) return;
  // Raises the box's change handler again; that run finds nothing to trim.
  edit->setText(trimmed);
  // A caret in the first two columns stays where setText put it (the end).
  if (column > 1) edit->setCursorPosition(PositionOfColumn(trimmed, column));
}

void TMainForm::ShowMessage(const QString& text) {
  ShowMessageBox(this, text);
}

void TMainForm::ShowMessage(const std::string& text) {
  ShowMessage(FromStd(text));
}

bool TMainForm::CheckPasswordSources() {
  const kvl::TPasswordSources sources = kvl::LoadDevicePasswords();
  if (!sources.passwords) {
    ShowMessage(sources.error + "\nПрименить настройки нельзя, пока файл не исправлен.");
  }
  return sources.passwords.has_value();
}

void TMainForm::ConDisconButtonClick() {
  if (IsConnected()) {
    SetIsConnected(false);
    FDeviceParams.Clear();
    return;
  }
  const std::string address = ui->IPAddressEdit->text().toStdString();
  if (!kvl::IsHostIpAddress(address)) {
    ShowMessage(QStringLiteral("Не указан IP адрес или IP-адрес неправильный!"));
    return;
  }
  // A password file that cannot be used may hold this unit's password:
  // nothing is sent until it is fixed.
  const kvl::TPasswordFile file = kvl::ReadPasswordFile();
  if (!file.Usable()) {
    ShowMessage(file.error);
    return;
  }
  // A read writes nothing to the unit, so without a usable setting it may try
  // the factory password; Apply refuses until the setting is fixed.
  const kvl::TPasswordSetting setting = kvl::ReadPasswordSetting();
  const kvl::TDevicePasswords passwords(
      setting.Usable() ? setting.password : kvl::kDefaultDevicePassword, file.entries);
  const TWaitCursor waitCursor(this);
  const bool ok = kvl::ReadDeviceSettings(
      address, passwords.For(address), FDeviceParams,
      [this](const std::string& message) { ShowMessage(message); }, {}, nullptr, &FUnitPassword);
  // A value the window cannot show leaves it half connected; report it and
  // go back to a clean disconnected state, keeping what was read.
  try {
    SetIsConnected(ok);
  } catch (const kvl::TIpAddressError& error) {
    ShowMessage(std::string(error.what()));
    SetIsConnected(false);
  } catch (const kvl::TConvertError& error) {
    ShowMessage(std::string(error.what()));
    SetIsConnected(false);
  }
}

void TMainForm::IPAddressEditChange() {
  TrimEditText(ui->IPAddressEdit);
  const bool valid = kvl::IsHostIpAddress(ui->IPAddressEdit->text().toStdString());
  MarkEditValidity(ui->IPAddressEdit, valid);
  SetControlEnabled(ui->ConDisconButton, valid);
}

void TMainForm::IPAddressEditKeyDown() {
  if (kvl::IsHostIpAddress(ui->IPAddressEdit->text().toStdString())) ConDisconButtonClick();
}

void TMainForm::StreamTypeEditChange() {
  const bool on = ui->StreamTypeEdit->currentIndex() > 0;
  SetControlEnabled(ui->StreamAddressLabel, on);
  SetControlEnabled(ui->StreamIPAddrEdit, on);
}

void TMainForm::StreamConnTypeCKEditChange() {
  const bool on = ui->StreamConnTypeCKEdit->currentIndex() > 0;
  SetControlEnabled(ui->StreamAddressCKLabel, on);
  SetControlEnabled(ui->StreamIPAddrCKEdit, on);
}

// While the window is disconnected the overlay stands in for the spin edit and
// shows its text.
void TMainForm::VolumeEditChange() {
  ui->VolumeOverEdit->setText(ui->VolumeEdit->text());
}

// The bandwidth is only read on Apply: a pick needs no update.
void TMainForm::StreamBitrateCKEditChange() {}

// A click on the CK panel changes nothing.
void TMainForm::KVLCKSettingsGBoxClick() {}

void TMainForm::ShowTestActionExecute() {
  QString text;
  for (int i = 0; i < FDeviceParams.Count(); ++i) {
    text += QStringLiteral("%1: %2\r\n")
                .arg(FromStd(FDeviceParams.NameAt(i)), FromStd(FDeviceParams.ValueAt(i)));
  }
  ShowTextBox(this, text);
}

void TMainForm::IpAddressDhcpRadioChange() {
  if (ui->IpAddressDhcpRadio->isChecked()) SetIsIpAddressStatic(false);
}

void TMainForm::IpAddressStaticRadioChange() {
  if (ui->IpAddressStaticRadio->isChecked()) SetIsIpAddressStatic(true);
}

// Every change marks all three boxes: the gateway depends on the other two.
void TMainForm::NewEditChange(QLineEdit* sender) {
  TrimEditText(sender);
  const std::string address = ui->NewIPAddressEdit->text().toStdString();
  const std::string mask = ui->NewMaskEdit->text().toStdString();
  const std::string gateway = ui->NewGWEdit->text().toStdString();
  MarkEditValidity(ui->NewIPAddressEdit, kvl::IsHostIpAddress(address));
  MarkEditValidity(ui->NewMaskEdit, kvl::IsNetMask(mask));
  MarkEditValidity(ui->NewGWEdit, gateway.empty() || kvl::IsSameNetwork(address, mask, gateway));
}

void TMainForm::ShowDeviceSettings() {
  kvl::ShowDeviceSettings(FDeviceParams, *this);
}

kvl::TControlValues TMainForm::ControlValues() const {
  kvl::TControlValues values;
  values.sonicIp = ui->SonicIPCheckBox->isChecked();
  values.ipAddressStatic = IsIpAddressStatic();
  values.newIpAddress = ui->NewIPAddressEdit->text().toStdString();
  values.newMask = ui->NewMaskEdit->text().toStdString();
  values.newGateway = ui->NewGWEdit->text().toStdString();
  values.newIpAddressCK = ui->NewIPAddressCKEdit->text().toStdString();
  values.newMaskCK = ui->NewMaskCKEdit->text().toStdString();
  values.newGatewayCK = ui->NewGWCKEdit->text().toStdString();
  values.streamConnTypeCK = ui->StreamConnTypeCKEdit->currentIndex();
  values.streamIpAddressCK = ui->StreamIPAddrCKEdit->text().toStdString();
  values.streamBitrateCK = ui->StreamBitrateCKEdit->currentIndex();
  values.volume = ui->VolumeEdit->text().toStdString();
  values.streamType = ui->StreamTypeEdit->currentIndex();
  values.streamIpAddress = ui->StreamIPAddrEdit->text().toStdString();
  return values;
}

void TMainForm::BuildApplyParams(const std::string& password) {
  kvl::BuildApplyParams(KvlType(), ControlValues(), password, FApplyParams);
}

void TMainForm::ShowJournalProblem(const std::string& error) {
  if (error.empty() || FJournalProblemTold) return;
  FJournalProblemTold = true;
  ShowMessage("Журнал изменений недоступен: " + error +
              "\nНастройки записываются в блок без записи в журнал.");
}

// A new static ip that another device answers at, or that would take the unit
// off this computer's networks, is the technician's call: warned, they may go
// on. Declined, nothing is sent.
bool TMainForm::ConfirmAddressMove(const std::string& address,
                                   const std::optional<kvl::TSettingsRecord>& before,
                                   const kvl::TSettingsRecord& wanted) {
  std::optional<kvl::TMoveCheck> check;
  {
    // A silent new address is known free only once the probe's time-out ends.
    const TWaitCursor waitCursor(this);
    check = kvl::CheckRecordMove(address, before ? &*before : nullptr, wanted,
                                 FGuards ? *FGuards : kvl::DefaultGuardOptions());
  }
  if (!check) return true;
  return AskYesNo(this, FromStd(kvl::MoveCheckText(*check, kvl::TLanguage::Russian) +
                                ".\nВсё равно применить настройки?"));
}

// Without a usable password setting Apply shows the reason again and posts
// nothing: the window stays connected with the user's changes; so it does when
// the technician declines an address move.
void TMainForm::ApplyButtonClick() {
  if (!CheckPasswordSources()) return;
  BuildApplyParams(FUnitPassword);
  const std::string address = ui->IPAddressEdit->text().toStdString();
  std::optional<kvl::TSettingsRecord> before(std::in_place);
  std::string notShown;
  if (!kvl::RecordFromDeviceParams(FDeviceParams, *before, notShown)) before.reset();
  const kvl::TSettingsRecord wanted = kvl::RecordFromControls(KvlType(), ControlValues());
  if (!ConfirmAddressMove(address, before, wanted)) return;
  // Journaled before any box waits for the user. A reply read whole but
  // refusing the settings (401, 404, any status that is not a success) is a
  // failure too, with the message of its status.
  const kvl::TApplyRunResult ran =
      FChanges.PostForm({address, KvlType(), before, wanted, FApplyParams, FUnitPassword});
  ShowJournalProblem(ran.journalError);
  const std::string message = kvl::DeviceMessage(ran.units.front().exchange);
  if (!message.empty()) ShowMessage(message);
  SetIsConnected(false);
}

void TMainForm::ResetButtonClick() {
  ShowDeviceSettings();
}

void TMainForm::SetSonicIp(bool checked) {
  ui->SonicIPCheckBox->setChecked(checked);
}

void TMainForm::SetNewIpAddress(const std::string& text) {
  ui->NewIPAddressEdit->setText(FromStd(text));
}

void TMainForm::SetNewMask(const std::string& text) {
  ui->NewMaskEdit->setText(FromStd(text));
}

void TMainForm::SetNewGateway(const std::string& text) {
  ui->NewGWEdit->setText(FromStd(text));
}

void TMainForm::SetIpAddressStatic(bool isStatic) {
  SetIsIpAddressStatic(isStatic);
}

void TMainForm::SetNewIpAddressCK(const std::string& text) {
  ui->NewIPAddressCKEdit->setText(FromStd(text));
}

void TMainForm::SetNewMaskCK(const std::string& text) {
  ui->NewMaskCKEdit->setText(FromStd(text));
}

void TMainForm::SetNewGatewayCK(const std::string& text) {
  ui->NewGWCKEdit->setText(FromStd(text));
}

void TMainForm::SetStreamConnTypeCK(int index) {
  ui->StreamConnTypeCKEdit->setCurrentIndex(index);
}

void TMainForm::SetStreamIpAddressCK(const std::string& text) {
  ui->StreamIPAddrCKEdit->setText(FromStd(text));
}

void TMainForm::StreamConnTypeCKChanged() {
  StreamConnTypeCKEditChange();
}

void TMainForm::SetStreamBitrateCK(int index) {
  ui->StreamBitrateCKEdit->setCurrentIndex(index);
}

void TMainForm::SetVolume(const std::string& text) {
  ui->VolumeEdit->SetDeviceText(FromStd(text));
}

void TMainForm::SetStreamType(int index) {
  ui->StreamTypeEdit->setCurrentIndex(index);
}

void TMainForm::SetStreamIpAddress(const std::string& text) {
  ui->StreamIPAddrEdit->setText(FromStd(text));
}

void TMainForm::StreamTypeChanged() {
  StreamTypeEditChange();
}

}  // namespace kvl
