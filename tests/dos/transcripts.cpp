/*
 * Builds a table of extractor runs from archives put together in memory. Each block assembles an
 * archive, then adds a case with the console text, exit level and files the run must leave. The
 * helpers at the top make repeatable content and pack it, so archive and expected files come from
 * the same strings. A Dialect carries the switch character, separator and folder case into the
 * cases, so one list serves host and DOS. After a run, files_in reads a folder back in the form
 * files_after uses.
 */
#include "transcripts.h"

#include <filesystem>

#include "archiver/encoders/encoders.h"

namespace zum::testing {

namespace {

// Only the letters a to z, repeating, so none of these bytes is the 0x1A that the false marker
// case plants on purpose. The extractor must therefore skip exactly n bytes.
std::string junk(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Joins overlapping slices of one sentence, so the text repeats enough to pack but not with a
// short period. Slice 0 is "the quick brown fox ", 20 characters; slice 1 starts one letter later
// and has 21. A slice ends at character 36 at the latest, within the 45 of the sentence, so substr
// never shortens it. The last cut gives exactly n bytes and may split a line break.
std::string text_sample(std::size_t n) {
  const std::string words = "the quick brown fox jumps over the lazy dog; ";
  std::string s;
  for (std::size_t i = 0; s.size() < n; ++i) {
    s += words.substr(i % 7, 20 + i % 11);
    if (i % 5 == 4) s += "\r\n";
  }
  return s.substr(0, n);
}

// Packs content with the encoder for method and keeps the plain bytes in expanded, because data
// holds only the packed form. A number without its own case is packed as method 11 but keeps its
// own number in the member, so call this with 3, 8, 9, 10 or 11 only.
Member encoded(std::uint8_t method, const std::string& name, const std::string& content) {
  Member m;
  m.method = method;
  m.name = name;
  const Bytes plain = bytes_of(content);
  switch (method) {
    case 3:
      m.data = encoders::encode_method3(plain);
      break;
    case 8:
      m.data = encoders::encode_method8(plain);
      break;
    case 9:
      m.data = encoders::encode_method9(plain);
      break;
    case 10:
      m.data = encoders::encode_method10(plain);
      break;
    default:
      m.data = encoders::encode_method11(plain);
      break;
  }
  m.expanded = plain;
  return m;
}

}  // namespace

// The switch character tells the two systems apart: with '/' the name stays "OUT", otherwise it
// becomes "out". Only A to Z change. A case must use the result both in the arguments and in the
// expected paths, or the two differ on the host.
std::string Dialect::folder(const std::string& upper_case_name) const {
  if (switch_char == '/') return upper_case_name;
  std::string lower = upper_case_name;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

Dialect host_dialect() {
  return {'-', '/'};
}
Dialect dos_dialect() {
  return {'/', '\\'};
}

std::vector<TranscriptCase> transcript_cases(const Dialect& d) {
  const std::string sw(1, d.switch_char);
  std::vector<TranscriptCase> cases;
  // Fields a case leaves out keep their defaults: level 0, no files, no input. Designated
  // initialisers must follow the order of the fields in TranscriptCase, or the code does not
  // compile.
  const auto add = [&cases](TranscriptCase c) { cases.push_back(std::move(c)); };

  // The archive walk and resynchronisation.
  add({.name = "only_an_end_marker", .archive = ArchiveBuilder().end_marker()});
  {
    ArchiveBuilder a;
    // The comment lies behind the end marker, yet its text is expected first, ahead of the report
    // on the damage.
    a.raw(junk(100)).member(stored("A.TXT", "alpha\r\n")).end_marker().comment(0, "NOTE");
    add({.name = "damage_before_a_header_reported_once",
         .archive = a,
         .out =
             std::string("NOTE\r\n") + bad_header + "Skipped 100 bytes.\r\n" + expanded_ok("A.TXT"),
         .level = 1,
         .files_after = {{"A.TXT", "alpha\r\n"}}});
  }
  {
    ArchiveBuilder a;
    // 0x1A followed by 0xFF must not pass for a header: the count of 6 includes these two bytes
    // and the letters on both sides.
    a.raw(std::string("xy\x1A\xFFzz", 6)).member(stored("B.TXT", "beta")).end_marker();
    add({.name = "false_marker_passed_over",
         .archive = a,
         .out = std::string(bad_header) + "Skipped 6 bytes.\r\n" + expanded_ok("B.TXT"),
         .level = 1,
         .files_after = {{"B.TXT", "beta"}}});
  }
  // Cut anywhere in the header after the last member, or right before it: the archive is not
  // whole, which the exit level says.
  for (std::size_t keep : {28, 20, 2, 0}) {
    // The longest cut, 28, must stay within the header's length, since the copy does not check it.
    // With 28 or 20 bytes kept the message is expected twice, before and after A.TXT; with 2 or 0
    // only after it.
    const Bytes h = header_bytes(stored("C.TXT", "gamma"));
    ArchiveBuilder a;
    a.member(stored("A.TXT", "one")).raw(Bytes(h.begin(), h.begin() + keep));
    add({.name = "header_cut_to_" + std::to_string(keep),
         .archive = a,
         .out = std::string(keep >= 10 ? bad_header : "") + expanded_ok("A.TXT") + bad_header,
         .level = 1,
         .files_after = {{"A.TXT", "one"}}});
  }
  {
    ArchiveBuilder a;
    // The damage ends at the end marker, not at a member, so nothing more is expanded, but the
    // level must still be 1.
    a.member(stored("A.TXT", "one")).raw(junk(40)).end_marker().end_record();
    add({.name = "resynchronisation_lands_on_an_end_marker",
         .archive = a,
         .out = expanded_ok("A.TXT") + bad_header + "Skipped 40 bytes.\r\n",
         .level = 1,
         .files_after = {{"A.TXT", "one"}}});
  }
  {
    ArchiveBuilder a;
    a.member(stored("EMPTY.TXT", "")).member(stored("B.TXT", "bee")).end_marker();
    add({.name = "member_with_no_data",
         .archive = a,
         .out = expanded_ok("EMPTY.TXT") + expanded_ok("B.TXT"),
         .files_after = {{"EMPTY.TXT", ""}, {"B.TXT", "bee"}}});
  }

  // Methods.
  {
    std::string bytes;
    // The step of 31 plus the slow drift of i / 7 keeps the bytes from repeating every 256: byte
    // 256 is 36 higher than byte 0, modulo 256.
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 31 + i / 7);
    ArchiveBuilder a;
    a.member(stored("ZERO", "")).member(stored("BIG.DAT", bytes)).member(stored("S.TXT", "s"));
    a.end_marker();
    add({.name = "stored_members",
         .archive = a,
         .out = expanded_ok("ZERO") + expanded_ok("BIG.DAT") + expanded_ok("S.TXT"),
         .files_after = {{"ZERO", ""}, {"BIG.DAT", bytes}, {"S.TXT", "s"}}});
  }
  {
    ArchiveBuilder a;
    std::string out;
    std::map<std::string, std::string> files;
    for (std::uint8_t method : {3, 8, 9, 10, 11}) {
      const std::string name = "M" + std::to_string(method) + ".TXT";
      std::string content = text_sample(1500 + 100 * method);
      // A run of 300 is longer than one byte can count, and 0x90 has to come through as plain data
      // too.
      if (method == 3) content += std::string(300, ' ') + std::string(3, '\x90');
      a.member(encoded(method, name, content));
      out += expanded_ok(name);
      files[name] = content;
    }
    a.end_marker();
    add({.name = "every_method", .archive = a, .out = out, .files_after = files});
  }
  {
    // Members many times the size of every build's buffers, with bytes of every value, so that
    // each decoder stops and resumes at many places and the dictionaries fill up.
    ArchiveBuilder a;
    std::string out;
    std::map<std::string, std::string> files;
    for (std::uint8_t method : {3, 8, 9, 10, 11}) {
      const std::string name = "L" + std::to_string(method) + ".DAT";
      std::string content = text_sample(40000);
      for (unsigned i = 0; i < 30000; ++i) {
        // The multiplication must be unsigned: it wraps, and the top byte of the result is kept,
        // 0x9E for i = 1. The runs of 0x90 added below are 0 to 300 long, for example 300 at i =
        // 1000 and 250 at i = 2000. Each member comes to 74,500 bytes, more than 16 bits can
        // count.
        content += static_cast<char>((i * 2654435761u) >> 24);
        if (i % 1000 == 0) content += std::string(i % 7 * 50, static_cast<char>(0x90));
      }
      a.member(encoded(method, name, content));
      out += expanded_ok(name);
      files[name] = content;
    }
    a.end_marker();
    add({.name = "every_method_across_many_blocks",
         .archive = a,
         .out = out,
         .files_after = files});
  }
  {
    Member bad = stored("BAD.TXT", "damaged data");
    // One bit is wrong in the high byte here and one in the low byte for BAD11.TXT, so a
    // comparison of half the CRC would miss one of them. The CRC covers the expanded bytes, not
    // the packed ones.
    bad.crc = static_cast<std::uint16_t>(reference_crc(bad.data) ^ 0x0100);
    Member bad11 = encoded(11, "BAD11.TXT", text_sample(900));
    bad11.crc = static_cast<std::uint16_t>(reference_crc(*bad11.expanded) ^ 1);
    ArchiveBuilder a;
    a.member(bad).member(bad11).member(stored("GOOD.TXT", "fine")).end_marker();
    const std::string damaged = cells(10) + backs(10) + "CRC mismatch, file damaged.\r\n";
    // The damaged member is removed, and the file it was to replace keeps its contents.
    add({.name = "crc_mismatch_removes_the_member_and_keeps_the_old_file",
         .archive = a,
         .files_before = {{"BAD.TXT", "an older file of that name"}},
         .args = {sw + "w"},
         .out = expanding("BAD.TXT") + damaged + expanding("BAD11.TXT") + damaged +
                expanded_ok("GOOD.TXT"),
         .level = 1,
         .files_after = {{"BAD.TXT", "an older file of that name"}, {"GOOD.TXT", "fine"}}});
  }
  {
    // A member that expands past the size its header states is damage, found before any byte
    // past that size is written: a small archive cannot fill the disk. The CRC is right for the
    // longer data, so only the stated size tells. Its output has reached the stated size, which
    // earns the whole bar, in the first call of the decoder or (LATE11.TXT, 12,000 bytes stated
    // as 9,000) in the third.
    const std::string content = text_sample(3000);
    // The excess differs in size: 2,000 bytes here, 2,001 in LONG3.TXT, where the stated end falls
    // one byte before the text's own, and a single byte in LONG11.TXT.
    Member stored_long = stored("LONG.TXT", content);
    stored_long.expanded_size = 1000;
    Member rle_long = encoded(3, "LONG3.TXT", content + std::string(2000, ' '));
    rle_long.expanded_size = 2999;
    Member m11_long = encoded(11, "LONG11.TXT", content);
    m11_long.expanded_size = static_cast<std::uint32_t>(content.size() - 1);
    Member m11_late = encoded(11, "LATE11.TXT", text_sample(12000));
    m11_late.expanded_size = 9000;
    ArchiveBuilder a;
    a.member(stored_long).member(rle_long).member(m11_long).member(m11_late);
    a.member(stored("OK.TXT", "ok")).end_marker();
    const std::string damaged = cells(10) + backs(10) + "CRC mismatch, file damaged.\r\n";
    add({.name = "member_past_its_stated_size_is_damage",
         .archive = a,
         .files_before = {{"LONG3.TXT", "kept"}},
         .args = {sw + "W"},
         .out = expanding("LONG.TXT") + damaged + expanding("LONG3.TXT") + damaged +
                expanding("LONG11.TXT") + damaged + expanding("LATE11.TXT") + damaged +
                expanded_ok("OK.TXT"),
         .level = 1,
         .files_after = {{"LONG3.TXT", "kept"}, {"OK.TXT", "ok"}}});
  }
  {
    ArchiveBuilder a;
    // No file may appear for these members, and their data must be passed over so that NEXT.TXT is
    // still found.
    for (std::uint8_t method : {1, 4, 7}) {
      Member m = stored("M" + std::to_string(method), "data");
      m.method = method;
      a.member(m);
    }
    a.member(stored("NEXT.TXT", "next")).end_marker();
    add({.name = "methods_without_a_decoder",
         .archive = a,
         .out = std::string("compression type 1 not supported.\r\n") +
                "compression type 4 not supported.\r\n" + "compression type 7 not supported.\r\n" +
                expanded_ok("NEXT.TXT"),
         .level = 1,
         .files_after = {{"NEXT.TXT", "next"}}});
  }

  // Existing files.
  ArchiveBuilder two;
  // Shared by the cases on existing files; only A.TXT is there beforehand, so B.TXT shows that the
  // run goes on after either answer.
  two.member(stored("A.TXT", "new")).member(stored("B.TXT", "bee")).end_marker();
  const std::string question = "A.TXT exists.  Overwrite it? [Y/N]:";
  // Keys other than Y and N are echoed and the wait goes on, so "xQn" appears whole. Keeping the
  // old file is no failure: the level stays 0.
  add({.name = "existing_answered_no",
       .archive = two,
       .files_before = {{"A.TXT", "old contents"}},
       .input = "xQn",
       .out = question + "xQn\r\n" + expanded_ok("B.TXT"),
       .files_after = {{"A.TXT", "old contents"}, {"B.TXT", "bee"}}});
  add({.name = "existing_answered_yes",
       .archive = two,
       .files_before = {{"A.TXT", "old contents"}},
       .input = "Y",
       .out = question + "Y\r\n" + expanded_ok("A.TXT") + expanded_ok("B.TXT"),
       .files_after = {{"A.TXT", "new"}, {"B.TXT", "bee"}}});
  // "Wall" must act as "W" does. No input is given and no question is expected.
  for (const std::string s : {"W", "w", "Wall"}) {
    add({.name = "existing_overwritten_by_" + s,
         .archive = two,
         .files_before = {{"A.TXT", "old contents"}},
         .args = {sw + s},
         .out = expanded_ok("A.TXT") + expanded_ok("B.TXT"),
         .files_after = {{"A.TXT", "new"}, {"B.TXT", "bee"}}});
  }
  // The empty string is input that ends at once, which differs from leaving the field unset. Keys
  // read before the end are still echoed, then a line break closes the question.
  for (const std::string input : {"", "xQz"}) {
    add({.name = "existing_end_of_input_answers_no" + std::string(input.empty() ? "" : "_late"),
         .archive = two,
         .files_before = {{"A.TXT", "old contents"}},
         .input = input,
         .out = question + input + "\r\n" + expanded_ok("B.TXT"),
         .files_after = {{"A.TXT", "old contents"}, {"B.TXT", "bee"}}});
  }

  // The command line.
  {
    ArchiveBuilder a;
    a.member(stored("A.TXT", "one")).member(stored("B.TXT", "two")).end_marker();
    const std::string out = d.folder("OUT");
    // The folder "ignored" is never created, so using the first word would fail. Paths in
    // files_after take '/' on DOS as well, to match files_in.
    add({.name = "destination_last_word_wins",
         .archive = a,
         .folders_before = {out},
         .args = {"ignored", out},
         .out = expanded_ok("A.TXT") + expanded_ok("B.TXT"),
         .files_after = {{out + "/A.TXT", "one"}, {out + "/B.TXT", "two"}}});
    // Ends in the separator so that member names can be appended directly: "missing/A.TXT" on the
    // host, "MISSING\A.TXT" on DOS. Both members are tried, and no folder is made for them.
    const std::string missing = d.folder("MISSING") + d.separator;
    add({.name = "destination_missing",
         .archive = a,
         .args = {missing},
         .out = "Could not open " + missing + "A.TXT\r\nCould not open " + missing + "B.TXT\r\n",
         .level = 1});
    add({.name = "switch_then_a_word",
         .archive = a,
         .folders_before = {out},
         .args = {sw + "x", out},
         .out = expanded_ok("A.TXT") + expanded_ok("B.TXT"),
         .files_after = {{out + "/A.TXT", "one"}, {out + "/B.TXT", "two"}}});
  }

  // Comments.
  struct Comments {
    const char* name;
    // Appends what follows the end marker. A plain function pointer is enough because the lambdas
    // below capture nothing.
    void (*trailer)(ArchiveBuilder&);
    // Text expected before all members and before members 1, 2 and 3, line breaks included; an
    // empty string means that nothing is printed there.
    std::string first, before_1, before_2, before_3;
  };
  // The expectations fit a single forward pass in which a comment waits for its member and holds
  // back those behind it. With the order 3, 1, 0, "three" waits until member 3 and the other two
  // are never shown. With 1, 1, 2, "first" is shown, then "again" blocks "two". An empty comment
  // still prints its line break.
  const Comments comments[] = {
      {"archive_comment",
       [](ArchiveBuilder& t) { t.comment(0, "Welcome\r\nto the archive").end_record(); },
       "Welcome\r\nto the archive\r\n", "", "", ""},
      {"comment_of_member_3", [](ArchiveBuilder& t) { t.comment(3, "third").end_record(); }, "", "",
       "", "third\r\n"},
      {"comments_behind_other_records",
       [](ArchiveBuilder& t) {
         t.record(2, 1, {0x5C}).record(2, 2, {0x5C}).comment(0, "zero").record(2, 3, {0x5C});
         t.comment(2, "two").end_record();
       },
       "zero\r\n", "", "two\r\n", ""},
      {"comments_out_of_order",
       [](ArchiveBuilder& t) { t.comment(3, "three").comment(1, "one").comment(0, "zero"); }, "",
       "", "", "three\r\n"},
      {"comment_index_twice",
       [](ArchiveBuilder& t) { t.comment(1, "first").comment(1, "again").comment(2, "two"); }, "",
       "first\r\n", "", ""},
      {"empty_comment", [](ArchiveBuilder& t) { t.comment(2, "").end_record(); }, "", "", "\r\n",
       ""},
      {"comment_cut_by_the_end_of_the_file",
       [](ArchiveBuilder& t) {
         // The record announces 100 bytes but only three follow; those three are still shown.
         t.raw(Bytes{0xFE, 1, 1, 0, 100, 0, 0, 0}).raw("cut");
       },
       "", "cut\r\n", "", ""},
  };
  for (const Comments& c : comments) {
    ArchiveBuilder a;
    a.member(stored("1.TXT", "1")).member(stored("2.TXT", "2")).member(stored("3.TXT", "3"));
    a.end_marker();
    c.trailer(a);
    add({.name = c.name,
         .archive = a,
         .out = c.first + c.before_1 + expanded_ok("1.TXT") + c.before_2 + expanded_ok("2.TXT") +
                c.before_3 + expanded_ok("3.TXT"),
         .files_after = {{"1.TXT", "1"}, {"2.TXT", "2"}, {"3.TXT", "3"}}});
  }
  {
    ArchiveBuilder a;
    a.member(stored("1.TXT", "1")).member(stored("2.TXT", "2")).member(stored("3.TXT", "3"));
    // The comment must come before the question, and it is shown even though the answer keeps the
    // old file.
    a.end_marker().comment(3, "about three").end_record();
    add({.name = "comment_before_the_overwrite_question",
         .archive = a,
         .files_before = {{"3.TXT", "old"}},
         .input = "n",
         .out = expanded_ok("1.TXT") + expanded_ok("2.TXT") +
                "about three\r\n3.TXT exists.  Overwrite it? [Y/N]:n\r\n",
         .files_after = {{"1.TXT", "1"}, {"2.TXT", "2"}, {"3.TXT", "old"}}});
  }
  return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TranscriptCase.
void PrintTo(const TranscriptCase& c, std::ostream* os) {
  *os << c.name;
}

// Folders themselves are left out, so an empty one goes unnoticed. The map sorts by path, which
// makes comparisons independent of the order the directory is read in. A folder that does not
// exist makes the iterator throw.
std::map<std::string, std::string> files_in(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files[std::filesystem::relative(entry.path(), folder).generic_string()] =
        read_file(entry.path().string());
  }
  return files;
}

}  // namespace zum::testing
