// The fleet table: records to rows, the order of every column and the filter.

#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "QtPrinting.h"
#include "fleet/FleetSortFilter.h"
#include "fleet/FleetTableModel.h"

namespace kvl::test {
namespace {

// A field that is not passed stays unset in the record, which is how the rows below come to lack
// the fields of the other kind.
TFleetRow Unit(const std::string& device, const std::vector<TSettingsField>& fields) {
  TFleetRow row;
  row.device = device;
  row.status = TFleetReadStatus::Found;
  for (const TSettingsField& field : fields) row.record.Set(field.name, field.value);
  return row;
}

// Mask, gateway and stream address are the same for every row made here, so sorting by the mask
// leaves the OK rows tied and shows the order by address among them.
TFleetRow Ok(const std::string& device, const std::string& ip, const std::string& volume,
             const std::string& streamType = "multicast") {
  return Unit(device, {{"kind", "ok"},
                       {"network", "static"},
                       {"ip", ip},
                       {"mask", "255.255.255.0"},
                       {"gateway", "10.0.0.1"},
                       {"spoken_ip", "yes"},
                       {"volume", volume},
                       {"stream_type", streamType},
                       {"stream_address", "239.1.2.3"}});
}

// The mask differs from that of the OK rows, which gives the mask column two values to sort. The
// gateway is set but empty.
TFleetRow Ck(const std::string& device, const std::string& ip, const std::string& bandwidth) {
  return Unit(device, {{"kind", "ck"},
                       {"ip", ip},
                       {"mask", "255.255.0.0"},
                       {"gateway", ""},
                       {"stream_address", "10.0.0.200"},
                       {"connection", "unicast+request"},
                       {"bandwidth", bandwidth}});
}

// The record stays empty; the reason is what the table offers as a tooltip.
TFleetRow Silent(const std::string& device) {
  TFleetRow row;
  row.device = device;
  row.status = TFleetReadStatus::NoAnswer;
  row.reason = "Нет ответа от устройства";
  return row;
}

class TFleetModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The proxy is attached while the model is still empty, so it has to follow the rows as they
    // are inserted. They are added in an order that is neither numeric nor alphabetical, so an
    // expected order cannot come about by leaving the rows as they were.
    FProxy.setSourceModel(&FModel);
    FModel.AddRow(Ok("10.0.0.10", "10.0.0.10", "75"));
    FModel.AddRow(Ck("10.0.0.9", "10.0.0.9", "128"));
    FModel.AddRow(Silent("10.0.0.2"));
    FModel.AddRow(Ok("10.0.0.100", "10.0.0.100", "8", "unicast"));
    FModel.AddRow(Ck("9.255.0.1", "9.255.0.1", "64"));
  }

  // The addresses of the visible rows, top to bottom.
  QStringList Shown() const {
    // Read through the proxy, so the result reflects both its filter and its sorting.
    QStringList devices;
    for (int row = 0; row < FProxy.rowCount(); ++row)
      devices << FProxy.index(row, TFleetTableModel::ColAddress).data().toString();
    return devices;
  }

  // Read from the source model, so it also works for a row that the proxy hides, such as the
  // silent address, and does not depend on the current sorting.
  QString Cell(const std::string& device, int column) const {
    return FModel.index(FModel.RowOf(device), column).data().toString();
  }

  // Declared before the proxy so that it is destroyed after it: the proxy refers to this model.
  TFleetTableModel FModel;
  TFleetSortFilter FProxy;
};

TEST_F(TFleetModelTest, ShowsEachFieldOfTheUnitsKindOnly) {
  // The values with the labels of the configurator window.
  const QStringList okCells = {
      "10.0.0.10", "ОК",    "статический", "10.0.0.10",     "255.255.255.0",
      "10.0.0.1",  "да",    "75",          "Многоадресный", "239.1.2.3",
      "",          "найден"};
  // The stream type column of an OK unit shows the connection of a CK unit, hence the label in
  // ninth place in both lists.
  const QStringList ckCells = {"10.0.0.9",
                               "ЦК",
                               "",
                               "10.0.0.9",
                               "255.255.0.0",
                               "",
                               "",
                               "",
                               "Одноадресный+Запрос",
                               "10.0.0.200",
                               "128 кбит/с",
                               "найден"};
  // The lists are indexed by column, so a column added to the table needs an entry at the same
  // place in both.
  for (int column = 0; column < TFleetTableModel::ColumnTotal(); ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(Cell("10.0.0.10", column), okCells[column]);
    EXPECT_EQ(Cell("10.0.0.9", column), ckCells[column]);
  }
  // An address that did not answer: only its address and why.
  EXPECT_EQ(Cell("10.0.0.2", TFleetTableModel::StateColumn()), "нет ответа");
  EXPECT_EQ(Cell("10.0.0.2", TFleetTableModel::ColumnOf(kFieldIp)), "");
  EXPECT_EQ(FModel.index(FModel.RowOf("10.0.0.2"), 0).data(Qt::ToolTipRole).toString(),
            "Нет ответа от устройства");
}

TEST_F(TFleetModelTest, SortsEveryColumnInItsOwnOrder) {
  struct TCase {
    int column;
    Qt::SortOrder order;
    QStringList expected;
  };
  const std::vector<TCase> cases = {
      {TFleetTableModel::ColAddress,
       Qt::AscendingOrder,
       {"9.255.0.1", "10.0.0.9", "10.0.0.10", "10.0.0.100"}},
      {TFleetTableModel::ColAddress,
       Qt::DescendingOrder,
       {"10.0.0.100", "10.0.0.10", "10.0.0.9", "9.255.0.1"}},
      {TFleetTableModel::ColumnOf(kFieldIp),
       Qt::AscendingOrder,
       {"9.255.0.1", "10.0.0.9", "10.0.0.10", "10.0.0.100"}},
      // Numbers as numbers, units without the field after them; equal cells by address.
      {TFleetTableModel::ColumnOf(kFieldVolume),
       Qt::AscendingOrder,
       {"10.0.0.100", "10.0.0.10", "9.255.0.1", "10.0.0.9"}},
      // Descending too: the other kind's empty cells stay last.
      {TFleetTableModel::ColumnOf(kFieldVolume),
       Qt::DescendingOrder,
       {"10.0.0.10", "10.0.0.100", "10.0.0.9", "9.255.0.1"}},
      {TFleetTableModel::ColumnOf(kFieldBandwidth),
       Qt::DescendingOrder,
       {"10.0.0.9", "9.255.0.1", "10.0.0.100", "10.0.0.10"}},
      {TFleetTableModel::ColumnOf(kFieldBandwidth),
       Qt::AscendingOrder,
       {"9.255.0.1", "10.0.0.9", "10.0.0.10", "10.0.0.100"}},
      {TFleetTableModel::ColumnOf(kFieldKind),
       Qt::AscendingOrder,
       {"10.0.0.10", "10.0.0.100", "9.255.0.1", "10.0.0.9"}},
      {TFleetTableModel::ColumnOf(kFieldStreamType),
       Qt::AscendingOrder,
       {"10.0.0.10", "10.0.0.100", "9.255.0.1", "10.0.0.9"}},
      {TFleetTableModel::ColumnOf(kFieldMask),
       Qt::AscendingOrder,
       {"9.255.0.1", "10.0.0.9", "10.0.0.10", "10.0.0.100"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.column);
    // The cases share one proxy, so an order that depended on the previous sort, rather than on
    // the address for equal cells, would fail here.
    FProxy.sort(c.column, c.order);
    EXPECT_EQ(Shown(), c.expected);
  }
}

TEST_F(TFleetModelTest, FiltersByTextAndHidesSilentAddressesUnlessAsked) {
  FProxy.sort(TFleetTableModel::ColAddress, Qt::AscendingOrder);
  EXPECT_EQ(Shown(), QStringList({"9.255.0.1", "10.0.0.9", "10.0.0.10", "10.0.0.100"}));
  FProxy.SetShowUnanswered(true);
  EXPECT_EQ(Shown(), QStringList({"9.255.0.1", "10.0.0.2", "10.0.0.9", "10.0.0.10", "10.0.0.100"}));

  // Lower case finds the label "ЦК", so case is ignored for Cyrillic too.
  FProxy.SetFilterText("цк");
  EXPECT_EQ(Shown(), QStringList({"9.255.0.1", "10.0.0.9"}));
  // The outer spaces are dropped, and the match is in the state column.
  FProxy.SetFilterText(" нет ответа ");
  EXPECT_EQ(Shown(), QStringList({"10.0.0.2"}));
  // The text still matches the silent row, but a row has to pass both conditions, so nothing is
  // left.
  FProxy.SetShowUnanswered(false);
  EXPECT_EQ(Shown(), QStringList());
  // The filter matches what the table shows: the labels of the configurator.
  FProxy.SetFilterText("ОДНОАДРЕСНЫЙ");
  EXPECT_EQ(Shown(), QStringList({"9.255.0.1", "10.0.0.9", "10.0.0.100"}));
  FProxy.SetFilterText("");
  // An empty text lets every answered row through; the silent one is still hidden by its own
  // switch.
  EXPECT_EQ(Shown().size(), 4);
}

TEST_F(TFleetModelTest, ApplyStatesReplaceTheStatusAndCarryTheirReason) {
  const int row = FModel.RowOf("10.0.0.10");
  // Paired by index with the values below, so both lists must keep the same order.
  const QStringList states = {"в очереди",     "запись",    "проверено", "расхождение",
                              "без изменений", "пропущено", "ошибка"};
  const std::vector<TUnitApplyState> values = {
      TUnitApplyState::Queued,   TUnitApplyState::Writing,   TUnitApplyState::Verified,
      TUnitApplyState::Mismatch, TUnitApplyState::Unchanged, TUnitApplyState::Skipped,
      TUnitApplyState::Error};
  for (std::size_t i = 0; i < values.size(); ++i) {
    FModel.SetApplyState(row, values[i], "volume: записано «40», у блока «75»");
    EXPECT_EQ(Cell("10.0.0.10", TFleetTableModel::StateColumn()), states[static_cast<int>(i)]);
    // The reason is the tooltip in every state, also in those that are not failures.
    EXPECT_EQ(FModel.index(row, 0).data(Qt::ToolTipRole).toString(),
              "volume: записано «40», у блока «75»");
  }
  // This is a copy, so the table keeps the old volume until SetRecord hands the changed record
  // back.
  TSettingsRecord changed = FModel.Row(row).record;
  changed.Set("volume", "40");
  FModel.SetRecord(row, changed);
  EXPECT_EQ(Cell("10.0.0.10", TFleetTableModel::ColumnOf(kFieldVolume)), "40");
}

}  // namespace
}  // namespace kvl::test
