/*
 * Fixes by example which input and select values are read from a page, including odd markup and
 * odd bytes. Each row of a table goes through ExpectInput or ExpectSelect, which asks both the
 * routine for a single name and a TScannedPage built for that name, and wants the same text from
 * both. The rules are those of text patterns, not of an HTML parser, so several rows expect an
 * empty answer for markup that a browser would accept. A change in either way of reading has to
 * keep the rows, or the two would part.
 */
#include "reading/PageScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvl {
namespace {

using namespace std::string_literals;

struct TScanCase {
  const char* title;
  // The page, name and value are std::string and not char pointers, because some rows hold NUL
  // bytes, which would cut a C string short.
  std::string page;
  std::string name;
  std::string expected;
};

// Both ways of reading a page must give the expected value.
void ExpectInput(const TScanCase& c) {
  SCOPED_TRACE(c.title);
  // An old text that the routine must replace even when it finds nothing; otherwise rows that
  // expect an empty value would fail.
  std::string value = "stale";
  GetInputValue(c.name, c.page, value);
  EXPECT_EQ(value, c.expected);
  // Names of inputs are the second argument and names of selects the third, so only the input
  // look-up is prepared here.
  EXPECT_EQ(TScannedPage(c.page, {c.name}, {}).InputValue(c.name), c.expected);
}

void ExpectSelect(const TScanCase& c) {
  SCOPED_TRACE(c.title);
  std::string value = "stale";
  GetSelectValue(c.name, c.page, value);
  EXPECT_EQ(value, c.expected);
  // The name now goes into the list of selects, and the list of inputs stays empty.
  EXPECT_EQ(TScannedPage(c.page, {}, {c.name}).SelectValue(c.name), c.expected);
}

// A tag counts only with lower-case input, name= and value=, with an unquoted name before the
// value and a closing >. The name is compared whole and with its letter case, and the first name=
// of the tag decides: in name=A name=B the tag belongs to A alone. Among several value= of one tag
// the last wins, while among several tags the first that yields a value wins, so an empty quoted
// value is passed over and the next tag answers 7.
TEST(PageScannerTest, InputValues) {
  const std::vector<TScanCase> cases = {
      {"unquoted value", "<input type=text name=B0 value=5>"s, "B0", "5"},
      {"quoted value", "<input type=text name=B1 value=\"192.168.0.10\">"s, "B1", "192.168.0.10"},
      {"unquoted value is a word run", "<input type=text name=B1 value=192.168.0.10>"s, "B1",
       "192"},
      {"checked radio of a group",
       "<input type=radio name=B5 value=0>\n<input type=radio name=B5 value=1 checked>"s, "B5",
       "1"},
      {"quoted radio type reads as a plain tag",
       "<input type=\"radio\" name=B5 value=0>\n<input type=\"radio\" name=B5 value=1 checked>"s,
       "B5", "0"},
      {"quoted radio type reads as a plain tag, checked",
       "<input type=\"radio\" name=B5 value=0 checked>"s, "B5", "0"},
      {"quoted radio value wins unchecked",
       "<input type=radio name=B5 value=\"0\">\n<input type=radio name=B5 value=1 checked>"s, "B5",
       "0"},
      {"radio with an attribute before checked", "<input type=radio name=B5 value=1 id=r checked>"s,
       "B5", ""},
      {"quoted name", "<input type=text name=\"B0\" value=5>"s, "B0", ""},
      {"empty quoted value skipped", "<input name=B0 value=\"\">\n<input name=B0 value=7>"s, "B0",
       "7"},
      {"value before name", "<input value=5 name=B0 >"s, "B0", ""},
      {"upper-case tag", "<INPUT name=B0 value=5>"s, "B0", ""},
      {"upper-case attributes", "<input NAME=B0 VALUE=5>"s, "B0", ""},
      {"tag over several lines", "<input type=text name=B0\r\n   value=5\n>"s, "B0", "5"},
      {"first of two tags", "<input name=B0 value=1><input name=B0 value=2>"s, "B0", "1"},
      {"other letter case of the name", "<input name=B0 value=5>"s, "b0", ""},
      {"prefix of the name", "<input name=B0 value=5>"s, "B", ""},
      {"name ending a longer attribute", "<input fieldname=B0 value=5>"s, "B0", "5"},
      {"first name= decides", "<input name=A name=B value=5>"s, "A", "5"},
      {"second name= is not read", "<input name=A name=B value=5>"s, "B", ""},
      {"last unquoted value= wins", "<input name=B0 value=1 value=2>"s, "B0", "2"},
      {"last quoted value= wins", "<input name=B0 value=\"a\" title=x value=\"b\">"s, "B0", "b"},
      {"caret ends no quoted value", "<input name=B0 value=\"a^b\">"s, "B0", ""},
      {"quoted value cut by >", "<input name=B0 value=\"a>b\">"s, "B0", ""},
      {"quoted value across a line break", "<input name=B0 value=\"a\nb\">"s, "B0", "a\nb"},
      {"no value at all", "<input name=B0>"s, "B0", ""},
      {"no name at all", "<input value=5>"s, "", ""},
      {"tag never closed", "<input name=B0 value=5"s, "B0", ""},
      {"vertical tab is no white space", "<input name=B0\vvalue=5>"s, "B0", ""},
      {"form feed is white space", "<input name=B0\fvalue=5>"s, "B0", "5"},
      {"byte 0xE9 ends a word run", "<input name=B0 value=5\xE9>"s, "B0", "5"},
      {"byte 0xE9 is no name character", "<input name=B\xE9 value=5>"s, "B\xE9", ""},
      {"UTF-8 quoted value", "<input name=B0 value=\"Привет\">"s, "B0", "Привет"},
      {"NUL inside a quoted value", "<input name=B0 value=\"a\0b\">"s, "B0", "a\0b"s},
      {"NUL before the tag", "\0\0<input name=B0 value=5>"s, "B0", "5"},
      {"NUL is no white space", "<input name=B0\0value=5>"s, "B0", ""},
      {"invalid UTF-8 in the page", "\xC3(\xFF<input name=B0 value=\"\xFF\xFE\">"s, "B0",
       "\xFF\xFE"},
  };
  for (const TScanCase& c : cases) ExpectInput(c);
}

// A block runs from the select tag to the nearest lower-case closing tag, and its name is tested
// as a prefix: a block named B4860 answers for B486, but B486 does not answer for B4861. The name=
// may even stand in another tag inside the block. The last selected option wins, also across
// blocks, and a later block without one leaves the value found before.
TEST(PageScannerTest, SelectValues) {
  // The shared rest of a block, with option 2 selected. In the rows that use it the select tag
  // alone decides: an answer of 2 means that the tag and name were accepted, an empty one that
  // they were not.
  const std::string options =
      "<option value=1>A</option>\n<option value=2 selected>B</option>\n</select>";
  // An option counts only with an unquoted value, then white space and the whole word selected,
  // and with its closing tag; selectedx or selected before the value gives nothing. Escapes in
  // these texts need care when edited: \x01 ends before the n of name because n is no hexadecimal
  // digit, while a letter from a to f there would be taken into the escape.
  const std::vector<TScanCase> cases = {
      {"selected option", "<select name=B486>\n" + options, "B486", "2"},
      {"last of two selected options",
       "<select name=B486><option value=1 selected>A</option>"
       "<option value=2 selected>B</option></select>"s,
       "B486", "2"},
      {"quoted select name", "<select name=\"B486\">\n" + options, "B486", "2"},
      {"longer select name passes the prefix test", "<select name=B4860>\n" + options, "B486", "2"},
      {"shorter wanted name passes too", "<select name=B486>\n" + options, "B48", "2"},
      {"longer wanted name fails", "<select name=B486>\n" + options, "B4861", ""},
      {"other letter case of the name", "<select name=B486>\n" + options, "b486", ""},
      {"quoted option values",
       "<select name=B486><option value=\"1\">A</option>"
       "<option value=\"2\" selected>B</option></select>"s,
       "B486", ""},
      {"selected before the value",
       "<select name=B486><option selected value=2>B</option></select>"s, "B486", ""},
      {"selected as part of a word",
       "<select name=B486><option value=2 selectedx>B</option></select>"s, "B486", ""},
      {"closing option tag missing", "<select name=B486><option value=2 selected>B</select>"s,
       "B486", ""},
      {"two blocks, the last wins",
       "<select name=B486><option value=1 selected>A</option></select>\n"
       "<select name=B486><option value=2 selected>B</option></select>"s,
       "B486", "2"},
      {"a later block without a selected option keeps the value",
       "<select name=B486><option value=1 selected>A</option></select>\n"
       "<select name=B486><option value=2>B</option></select>"s,
       "B486", "1"},
      {"blocks end at the nearest closing tag",
       "<select name=B486><option value=1 selected>A</option></select>"
       "<select name=B505><option value=2 selected>B</option></select>"s,
       "B486", "1"},
      {"select without attributes", "<select>" + options, "B486", ""},
      {"upper-case select", "<SELECT name=B486>" + options, "B486", ""},
      {"upper-case closing tag", "<select name=B486><option value=2 selected>B</option></SELECT>"s,
       "B486", ""},
      {"select never closed", "<select name=B486><option value=2 selected>B</option>"s, "B486", ""},
      {"block over many lines",
       "<select\n  name=B486\n>\n<option\nvalue=1>A</option>\n<option value=2\n selected\n>B\n"
       "</option>\n</select>"s,
       "B486", "2"},
      {"name= anywhere after the select tag",
       "<select id=x><option value=3 selected>C</option><input name=B486></select>"s, "B486", "3"},
      {"name= before white space after <select",
       "<select\x01name=B486 <select id=y><option value=3 selected>C</option></select>"s, "B486",
       ""},
      {"a later <select in the block starts the test",
       "<selectx name=B486><select id=y name=B486><option value=3 selected>C</option></select>"s,
       "B486", "3"},
      {"vertical tab is no white space", "<select\vname=B486>" + options, "B486", ""},
      {"form feed is white space", "<select\fname=B486>" + options, "B486", "2"},
      {"byte 0xE9 ends a word run",
       "<select name=B486><option value=2\xE9 selected>B</option></select>"s, "B486", "2"},
      {"NUL bytes in the block",
       "<select name=B486>\0<option value=3 selected>\0</option></select>"s, "B486", "3"},
      {"invalid UTF-8 in the block",
       "<select name=B486 title=\xFF><option value=3 selected>\xC3(</option></select>"s, "B486",
       "3"},
  };
  for (const TScanCase& c : cases) ExpectSelect(c);
}

// Both routines overwrite whatever the caller's variable held.
TEST(PageScannerTest, NothingFoundClearsTheValue) {
  // One page is empty and one has text but no form, so both the shortest input and a search that
  // runs to the end are covered.
  for (const std::string& page : {""s, "<html>no form</html>"s}) {
    std::string value = "stale";
    GetInputValue("B0", page, value);
    EXPECT_EQ(value, "");
    // Set again because the call before has already cleared it, which would hide a GetSelectValue
    // that writes nothing.
    value = "stale";
    GetSelectValue("B486", page, value);
    EXPECT_EQ(value, "");
  }
}

}  // namespace
}  // namespace kvl
