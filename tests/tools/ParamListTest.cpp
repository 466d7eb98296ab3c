/*
 * Checks a list of name=value lines that keeps their order and allows repeated names and lines
 * without an equals sign. Look-ups ignore letter case and take the first match, and SetValue
 * changes that same line or appends a new one.
 */
#include "common/ParamList.h"

#include <gtest/gtest.h>

#include "support/ParamLists.h"

namespace kvl {
namespace {

using test::ListOf;

TEST(ParamList, NamesMatchWholeAndWithoutLetterCase) {
  const ParamList list = ListOf({"B277b7=1", "B505=24"});
  EXPECT_EQ(list.GetValue("b277B7"), "1");
  EXPECT_EQ(list.GetValue("B5"), "");
  // The equals sign is no part of a name.
  EXPECT_EQ(list.GetValue("B505="), "");
  EXPECT_EQ(list.GetValue("missing"), "");
}

TEST(ParamList, NameIsTextBeforeFirstEquals) {
  const ParamList list = ListOf({"X=a=b", "plain", "=E", "C="});
  EXPECT_EQ(list.NameAt(0), "X");
  EXPECT_EQ(list.ValueAt(0), "a=b");
  EXPECT_EQ(list.GetValue("X"), "a=b");
  // Without an equals sign the name is empty and the whole line is the value, so GetValue cannot
  // find it.
  EXPECT_EQ(list.NameAt(1), "");
  EXPECT_EQ(list.ValueAt(1), "plain");
  EXPECT_EQ(list.GetValue("plain"), "");
  EXPECT_EQ(list.NameAt(2), "");
  EXPECT_EQ(list.ValueAt(2), "E");
  EXPECT_EQ(list.NameAt(3), "C");
  EXPECT_EQ(list.ValueAt(3), "");
}

TEST(ParamList, LineWithoutEqualsIsNeverReplaced) {
  ParamList list = ListOf({"plain"});
  list.SetValue("plain", "1");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.LineAt(0), "plain");
  EXPECT_EQ(list.LineAt(1), "plain=1");
}

TEST(ParamList, SetValueReplacesFirstMatchInPlaceAndKeepsEmptyValues) {
  ParamList list = ListOf({"A=1", "S800=rtp://0.0.0.0:4444", "s800=second", "Z=9"});
  list.SetValue("S800", "");
  // The count stays at 4: an empty value neither removes the line nor touches the later s800.
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.LineAt(1), "S800=");
  EXPECT_EQ(list.LineAt(2), "s800=second");
  // An empty answer fits a stored empty value as well as a missing name.
  EXPECT_EQ(list.GetValue("S800"), "");

  list.SetValue("a", "2");
  EXPECT_EQ(list.LineAt(0), "a=2") << "the line takes the name as passed";

  list.SetValue("NEW", "");
  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list.LineAt(4), "NEW=");
}

TEST(ParamList, DuplicateNamesReadFirst) {
  const ParamList list = ListOf({"K=first", "K=second"});
  EXPECT_EQ(list.GetValue("k"), "first");
}

TEST(ParamList, ClearAndAddKeepOrderUnchecked) {
  ParamList list = ListOf({"A=1"});
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  list.Add("z=last");
  list.Add("no equals sign");
  list.Add("a=first");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.LineAt(0), "z=last");
  EXPECT_EQ(list.LineAt(1), "no equals sign");
  EXPECT_EQ(list.LineAt(2), "a=first");
}

}  // namespace
}  // namespace kvl
