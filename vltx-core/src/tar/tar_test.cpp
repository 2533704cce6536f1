/*
 * Tests the numeric fields, the writer's output, the reader on plain, long-name, pax, POSIX and
 * sparse streams, its error texts on broken input, and copying entries from a reader into a
 * writer. read_all walks a whole stream and gathers each entry's path, type and delivered content.
 * Crafted streams come from TarBuilder, and error texts are compared in full.
 */
#include "tar/tar.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/unpack.hpp"
#include "base/codec.hpp"
#include "tar_craft.hpp"

using vltx::base::MemoryReader;
using vltx::base::VectorWriter;
using vltx::base::as_bytes;

namespace vltx::tar {
namespace {

using testkit::TarBuilder;
using testkit::TarHeaderSpec;

std::string str(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// Reads every entry of `bytes`: path, type and content.
struct Seen {
  std::string path;
  char type;
  std::string content;
};
// Returns the first error of next() or read() unchanged, so tests can compare its full text.
base::Result<std::vector<Seen>> read_all(std::string_view bytes) {
  MemoryReader in(as_bytes(bytes));
  TarReader reader(in);
  std::vector<Seen> out;
  for (;;) {
    VLTX_TRY_ASSIGN(const Entry* e, reader.next());
    if (!e) return out;
    Seen s{e->path, e->type, {}};
    std::uint8_t buf[333];  // odd size: crosses block and segment edges
    for (;;) {
      VLTX_TRY_ASSIGN(std::size_t n, reader.read(buf));
      if (n == 0) break;
      s.content.append(reinterpret_cast<char*>(buf), n);
    }
    out.push_back(std::move(s));
  }
}

TEST(TarFields, OctalAndBase256RoundTrip) {
  struct Case {
    std::size_t width;
    std::int64_t value;
    bool octal;
  };
  // A 12-byte field keeps 11 octal digits, which hold values below 2^33 = 8,589,934,592. An 8-byte
  // field keeps 7 digits, which hold values below 010000000. Anything at or above those limits,
  // and any negative value, goes to base-256.
  const Case cases[] = {
      {12, 0, true},
      {12, 8589934591, true},            // 8 GiB - 1: the largest 11-digit octal
      {12, 8589934592, false},           // 8 GiB: base-256
      {12, 1LL << 62, false},
      {12, -1, false},                   // times before 1970
      {12, -1700000000, false},
      {8, 07777777, true},
      {8, 010000000, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> f(c.width, 0xAA);
    ASSERT_TRUE(put_number(f, c.value)) << c.value;
    EXPECT_EQ((f[0] & 0x80) == 0, c.octal) << c.value;
    auto back = parse_number(f, "size");
    ASSERT_TRUE(back.ok()) << c.value;
    EXPECT_EQ(*back, c.value);
  }
}

TEST(TarFields, MalformedNumbersAreErrors) {
  // "0000000008" stops at the 8, which is neither blank nor NUL. "  12 3" has a digit after its
  // blank. "-1" and "+7" start with a sign, which is not accepted.
  const std::string bad[] = {"12x4", "0000000008", "  12 3", "-1", "+7"};
  for (const std::string& text : bad) {
    std::vector<std::uint8_t> f(12, 0);
    std::memcpy(f.data(), text.data(), text.size());
    auto r = parse_number(f, "size");
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().text(), "неверное поле «size»");
  }
  // Leading blanks, blank or NUL terminators and an all-blank field are fine.
  const std::pair<std::string, std::int64_t> good[] = {{"  17 ", 15}, {"17\0\0", 15}, {"     ", 0}, {"", 0}};
  for (const auto& [text, value] : good) {
    std::vector<std::uint8_t> f(12, 0);
    std::memcpy(f.data(), text.data(), text.size());
    auto r = parse_number(f, "size");
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(*r, value);
  }
  // Base-256 wider than 64 bits.
  std::vector<std::uint8_t> wide(12, 0xFF);
  wide[0] = 0x80;
  EXPECT_EQ(parse_number(wide, "size").error().text(), "значение поля «size» вне допустимых пределов");
}

TEST(TarWriter, WritesGnuHeadersAndEndMarker) {
  VectorWriter out;
  {
    TarWriter w(out);
    MemoryReader content(as_bytes("hello"));
    ASSERT_TRUE(w.append(EntryInfo{"a.txt", type::kFile, 0444, 1700000000, 5}, content).ok());
    ASSERT_TRUE(w.append_dir("docs", 0755, 1600000000).ok());
    ASSERT_TRUE(w.finish().ok());
  }
  const auto& b = out.bytes();
  // The 5-byte file takes one header and one padded content block. The folder takes one header,
  // and the end marker takes two blocks.
  ASSERT_EQ(b.size(), 512u * 5);  // header, content block, header, end marker
  EXPECT_EQ(std::memcmp(b.data() + 257, "ustar  \0", 8), 0);
  // The 8-byte mode field holds 7 octal digits and a NUL; the uid at 108 is 0 in the same form.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 100)), "0000444");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 108)), "0000000");
  // The size field holds 11 octal digits and a NUL.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 124)), "00000000005");
  EXPECT_EQ(b[156], '0');
  // The folder's header is the third block, after the file's header and its one content block.
  EXPECT_EQ(b[1024 + 156], '5');
  EXPECT_EQ(b[265], 0);  // empty user name
  for (std::size_t i = 512 * 3; i < b.size(); ++i) ASSERT_EQ(b[i], 0);
}

TEST(TarWriter, DroppedUnfinishedWriterStillEndsTheStream) {
  VectorWriter out;
  {
    TarWriter w(out);
    ASSERT_TRUE(w.append_dir("d", 0755, 0).ok());
  }
  // The header plus the two-block end marker written by the destructor.
  ASSERT_EQ(out.bytes().size(), 512u * 3);
  auto seen = read_all(str(out.bytes()));
  ASSERT_TRUE(seen.ok());
  EXPECT_EQ(seen->size(), 1u);
}

TEST(TarWriter, ContentMustMatchItsSize) {
  for (std::string_view data : {std::string_view("1234"), std::string_view("123456")}) {
    VectorWriter out;
    TarWriter w(out);
    MemoryReader content(as_bytes(data));
    // Both 4 bytes (ends early) and 6 bytes (one too many) fail for a declared size of 5.
    base::Status s = w.append(EntryInfo{"f", type::kFile, 0644, 0, 5}, content);
    ASSERT_FALSE(s.ok()) << data;
    // The first error sticks.
    EXPECT_EQ(w.finish().error().text(), s.error().text());
  }
}

TEST(TarRoundTrip, NamesAroundTheHundredByteField) {
  // Names of 99, 100 and 101 bytes, a 300-byte one, and one whose cut at
  // 100 bytes falls inside a two-byte character.
  std::vector<std::string> names = {std::string(99, 'a'), std::string(100, 'b'), std::string(101, 'c'),
                                    "dir/" + std::string(296, 'd'), std::string(99, 'e') + "жж"};
  VectorWriter out;
  {
    TarWriter w(out);
    for (const std::string& n : names) {
      MemoryReader content(as_bytes(n));
      ASSERT_TRUE(w.append(EntryInfo{n, type::kFile, 0644, 1, n.size()}, content).ok());
    }
    ASSERT_TRUE(w.finish().ok());
  }
  auto seen = read_all(str(out.bytes()));
  ASSERT_TRUE(seen.ok()) << seen.error().full();
  ASSERT_EQ(seen->size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ((*seen)[i].path, names[i]);
    EXPECT_EQ((*seen)[i].content, names[i]);
  }
  // The truncated header name of the last one ends before the split letter.
  const auto& b = out.bytes();
  std::size_t off = 0;
  // The 99- and 100-byte names fit in the header, so they take two blocks each. The 101- and
  // 300-byte names each add a long-name header and one record block, for four blocks each. That
  // puts the last entry at 12 blocks.
  for (int entry = 0; entry < 4; ++entry) off += 512 * (entry >= 2 ? 4 : 2);  // L records for the 3rd and 4th
  off += 1024;  // the 'L' record of the last name
  EXPECT_EQ(strnlen(reinterpret_cast<const char*>(b.data() + off), 100), 99u);
}

TEST(TarRoundTrip, SizesFromZeroAcrossBlocks) {
  // These sizes cover an empty body, padding from 511 bytes down to 0, bodies of exactly one and
  // two blocks, and a body larger than one 16 KiB read; the entry "g" after each checks that the
  // padding was skipped.
  for (std::size_t n : {0, 1, 511, 512, 513, 1024, 1025, 70000}) {
    std::string data(n, '\0');
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>(i * 7 + 1);
    VectorWriter out;
    {
      TarWriter w(out);
      MemoryReader content(as_bytes(data));
      ASSERT_TRUE(w.append(EntryInfo{"f", type::kFile, 0644, 5, n}, content).ok());
      MemoryReader tail(as_bytes("z"));
      ASSERT_TRUE(w.append(EntryInfo{"g", type::kFile, 0644, 5, 1}, tail).ok());
      ASSERT_TRUE(w.finish().ok());
    }
    auto seen = read_all(str(out.bytes()));
    ASSERT_TRUE(seen.ok()) << n;
    ASSERT_EQ(seen->size(), 2u);
    EXPECT_EQ((*seen)[0].content, data) << n;
    EXPECT_EQ((*seen)[1].content, "z");
  }
}

TEST(TarReader, SkipsUnreadContentAndStopsAtEndMarker) {
  std::string bytes = TarBuilder().file("a", std::string(1000, 'x')).file("b", "bb").end().str();
  bytes += "trailing bytes after the end marker are not read";
  MemoryReader in(as_bytes(bytes));
  TarReader reader(in);
  auto a = reader.next();
  ASSERT_TRUE(a.ok() && *a);
  std::uint8_t buf[10];
  ASSERT_EQ(reader.read(buf).value(), 10u);  // partly read, then skipped
  auto b = reader.next();
  ASSERT_TRUE(b.ok() && *b);
  EXPECT_EQ((*b)->path, "b");
  auto end = reader.next();
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(*end, nullptr);
  EXPECT_EQ(reader.next().value(), nullptr);
  // Entry a takes 3 blocks (header and 1,000 bytes) and b takes 2. Only the first end block is
  // read after them, and no trailing byte is.
  EXPECT_EQ(in.position(), 512u * 5 + 512u);  // the first zero block only
}

TEST(TarReader, EndOfInputOnABlockBoundaryEndsTheArchive) {
  auto seen = read_all(TarBuilder().file("a", "x").str());
  ASSERT_TRUE(seen.ok());
  EXPECT_EQ(seen->size(), 1u);
  auto none = read_all("");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(TarReader, LongNamesLinksAndPaxRecords) {
  std::string long_name(3000, 'n');
  std::string long_target(500, 't');
  // The pax mtime and the global comment are not among the kept keys. The 'g' header itself is
  // reported as an entry, and the last pax header sets size 3 against the header's 7.
  std::string bytes = TarBuilder()
                          .long_record('L', long_name)
                          .file("cut", "1")
                          .long_record('K', long_target)
                          .link("l", '2', "short")
                          .pax({{"path", "pax/name"}, {"linkpath", "pax-target"}, {"mtime", "1.5"}})
                          .link("x", '2', "y")
                          .pax({{"comment", "global"}}, 'g')
                          .pax({{"size", "3"}})
                          .entry(TarHeaderSpec{.name = "sized", .size_field = std::string("7")}, "abc")
                          .end()
                          .str();
  MemoryReader in(as_bytes(bytes));
  TarReader reader(in);
  auto e = reader.next();
  ASSERT_TRUE(e.ok()) << e.error().full();
  EXPECT_EQ((*e)->path, long_name);
  e = reader.next();
  ASSERT_TRUE(e.ok());
  EXPECT_EQ((*e)->path, "l");
  EXPECT_EQ((*e)->link, long_target);
  e = reader.next();
  ASSERT_TRUE(e.ok());
  EXPECT_EQ((*e)->path, "pax/name");
  EXPECT_EQ((*e)->link, "pax-target");
  e = reader.next();  // the global header is an entry of its own
  ASSERT_TRUE(e.ok());
  EXPECT_EQ((*e)->type, type::kPaxGlobal);
  e = reader.next();
  ASSERT_TRUE(e.ok()) << e.error().full();
  EXPECT_EQ((*e)->path, "sized");
  EXPECT_EQ((*e)->size, 3u);  // the pax size wins over the header's 7
  std::uint8_t buf[16];
  EXPECT_EQ(reader.read(buf).value(), 3u);
  EXPECT_EQ(reader.next().value(), nullptr);
}

TEST(TarReader, PosixPrefixJoinsTheName) {
  // The prefix is joined because the magic is POSIX.
  TarHeaderSpec s{.name = "file.txt", .magic = TarHeaderSpec::Magic::Posix, .prefix = "some/long/dir"};
  auto seen = read_all(TarBuilder().entry(s, "x").end().str());
  ASSERT_TRUE(seen.ok());
  EXPECT_EQ((*seen)[0].path, "some/long/dir/file.txt");
}

TEST(TarReader, SparseEntriesExpandTheirHoles) {
  // 4 + 22 segments: the map runs over two extension blocks.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> map;
  std::string data, expect;
  for (std::uint64_t i = 0; i < 26; ++i) {
    // Each segment holds 10 bytes at offset 300 past a multiple of 1,000.
    map.push_back({i * 1000 + 300, 10});
    data += std::string(10, static_cast<char>('a' + i % 26));
  }
  // The last segment ends at 25,310, so the expanded content ends with a hole of 1,190 zero bytes.
  const std::uint64_t real = 26 * 1000 + 500;
  expect.assign(real, '\0');
  for (std::uint64_t i = 0; i < 26; ++i) expect.replace(i * 1000 + 300, 10, 10, static_cast<char>('a' + i % 26));
  std::string bytes = TarBuilder().sparse("holes", real, map, data).file("after", "ok").end().str();
  auto seen = read_all(bytes);
  ASSERT_TRUE(seen.ok()) << seen.error().full();
  ASSERT_EQ(seen->size(), 2u);
  EXPECT_EQ((*seen)[0].type, type::kSparse);
  EXPECT_EQ((*seen)[0].content, expect);
  EXPECT_EQ((*seen)[1].content, "ok");

  MemoryReader in(as_bytes(bytes));
  TarReader reader(in);
  auto listed = archive::list_tar_entries(reader);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ((*listed)[0].size, real);
}

// A sparse entry whose real size cannot be read is an empty entry; the
// entries after it are read as usual.
TEST(TarReader, SparseEntryWithAnUnreadableRealSizeIsEmpty) {
  // Not octal; negative in base-256.
  for (const std::string& field : {std::string("12z"), std::string(12, '\xff')}) {
    // "12z" fails to parse, and twelve 0xff bytes read in base-256 as -1; both make the entry
    // empty while its 3 stored bytes are skipped.
    TarHeaderSpec s{.name = "holes", .type = 'S', .size = 3, .sparse = {{0, 3}}, .real_size_field = field};
    std::string bytes = TarBuilder().header(s).content("abc").file("after", "ok").end().str();
    auto seen = read_all(bytes);
    ASSERT_TRUE(seen.ok()) << seen.error().full();
    ASSERT_EQ(seen->size(), 2u);
    EXPECT_EQ((*seen)[0].content, "");
    EXPECT_EQ((*seen)[1].content, "ok");

    MemoryReader in(as_bytes(bytes));
    TarReader reader(in);
    auto listed = archive::list_tar_entries(reader);
    ASSERT_TRUE(listed.ok()) << listed.error().full();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].size, 0u);
    MemoryReader again(as_bytes(bytes));
    TarReader tester(again);
    auto report = archive::test_tar_entries(tester);
    ASSERT_TRUE(report.ok()) << report.error().full();
    EXPECT_EQ(report->objects, 2u);
    // Only "ok" contributes bytes, since the sparse entry delivers none.
    EXPECT_EQ(report->bytes, 2u);
  }
}

// Broken and hostile streams: the reader's error, in the words of the rest of
// the core, never a crash or a huge allocation.
TEST(TarReader, HostileStreamsGiveClearErrors) {
  std::string good = TarBuilder().file("a", "hello").end().str();
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;  // the full error text
  };
  // Each case's stream stops at the failure, and the expected text carries the header offset where
  // next() adds it. The 65,536-letter long name is reported as 65,537 bytes, one over
  // kMaxMetaRecord.
  const Case cases[] = {
      {"bad checksum", TarBuilder().entry(TarHeaderSpec{.name = "a", .bad_checksum = true}, "x").str(),
       "заголовок tar по смещению 0: контрольная сумма не сходится"},
      {"header cut short", good.substr(0, 300), "поток tar обрывается внутри заголовка по смещению 0"},
      {"content cut short", good.substr(0, 512 + 3), "поток tar обрывается внутри содержимого «a»"},
      {"malformed size", TarBuilder().header(TarHeaderSpec{.name = "a", .size_field = std::string("12z")}).str(),
       "заголовок tar по смещению 0: неверное поле «размер»"},
      {"negative base-256 size",
       TarBuilder().header(TarHeaderSpec{.name = "a", .size_field = std::string(12, '\xff')}).str(),
       "заголовок tar по смещению 0: отрицательный размер"},
      {"huge long name claimed", TarBuilder().header(TarHeaderSpec{.name = "././@LongLink", .type = 'L',
                                                                  .size = 1ULL << 40}).str(),
       "запись «длинное имя» размером 1099511627776 байт слишком велика"},
      {"long name over the cap", TarBuilder().long_record('L', std::string(kMaxMetaRecord, 'x')).file("a", "").str(),
       "запись «длинное имя» размером 65537 байт слишком велика"},
      {"long name at the end", TarBuilder().long_record('L', "name").end().str(),
       "поток tar обрывается после записи «длинное имя»"},
      {"two long names", TarBuilder().long_record('L', "a").long_record('L', "b").file("c", "").str(),
       "заголовок tar по смещению 1024: две записи «длинное имя» у одного объекта"},
      {"long name cut short", TarBuilder().long_record('L', std::string(2000, 'x')).str().substr(0, 1000),
       "поток tar обрывается внутри записи «длинное имя»"},
      {"malformed pax record", TarBuilder().raw(TarBuilder().pax({{"path", "x"}}).str().substr(0, 512)).content("8 path=x\n").str(),
       "заголовок tar по смещению 0: неверная запись расширенного заголовка pax"},
      {"pax length past the data", TarBuilder().entry(TarHeaderSpec{.name = "p", .type = 'x'}, "99 path=x\n").str(),
       "заголовок tar по смещению 0: неверная запись расширенного заголовка pax"},
      {"pax size not a number", TarBuilder().pax({{"size", "12a"}}).file("a", "").str(),
       "заголовок tar по смещению 0: неверный размер в расширенном заголовке pax"},
      {"sparse map past the real size",
       TarBuilder().sparse("s", 100, {{90, 20}}, std::string(20, 'x')).str(),
       "карта разреженного файла «s» нарушает порядок участков или выходит за его пределы"},
      {"sparse segments overlapping",
       TarBuilder().sparse("s", 100, {{10, 20}, {20, 5}}, std::string(25, 'x')).str(),
       "карта разреженного файла «s» нарушает порядок участков или выходит за его пределы"},
      {"sparse map not matching the data",
       TarBuilder().sparse("s", 100, {{0, 20}}, std::string(10, 'x')).str(),
       "карта разреженного файла «s» не совпадает с размером его данных"},
      {"sparse extension missing",
       TarBuilder().header(TarHeaderSpec{.name = "s", .type = 'S', .sparse = {{0, 0}}, .sparse_extended = true}).str(),
       "поток tar обрывается внутри карты разреженного файла"},
  };
  for (const Case& c : cases) {
    auto seen = read_all(c.bytes);
    ASSERT_FALSE(seen.ok()) << c.what;
    EXPECT_EQ(seen.error().full(), c.error) << c.what;
  }
}

TEST(TarReader, ErrorsStick) {
  // The second header fails its checksum, and the call after that returns the same error.
  std::string bytes = TarBuilder().file("a", "x").entry(TarHeaderSpec{.name = "b", .bad_checksum = true}, "y").str();
  MemoryReader in(as_bytes(bytes));
  TarReader reader(in);
  ASSERT_TRUE(reader.next().ok());
  auto e = reader.next();
  ASSERT_FALSE(e.ok());
  auto again = reader.next();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().full(), e.error().full());
}

TEST(TarCopy, CopiedEntriesKeepHeaderAndContent) {
  // The six segments hold 3+4+1+1+2+0 = 11 bytes, matching "aaabbbbcdee". Two segments go past the
  // header's four slots, so copying must carry an extension block.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> map = {{5, 3}, {20, 4}, {30, 1}, {40, 1}, {50, 2}, {60, 0}};
  std::string old_stream = TarBuilder()
                               .file("keep.txt", "content", 0444, 1234567)
                               .dir("folder/", 0555, 7654321)
                               .long_record('K', std::string(150, 'T'))
                               .link("ln", '2', "cut")
                               .pax({{"size", "4"}, {"path", "pax/" + std::string(120, 'p')}})
                               .entry(TarHeaderSpec{.name = "short", .size_field = std::string("77")}, "four")
                               .entry(TarHeaderSpec{.name = "b.txt", .magic = TarHeaderSpec::Magic::Posix,
                                                    .prefix = "posix/dir"},
                                      "posix")
                               .sparse("sparse", 60, map, "aaabbbbcdee")
                               .end()
                               .str();
  VectorWriter out;
  {
    MemoryReader in(as_bytes(old_stream));
    TarReader reader(in);
    TarWriter writer(out);
    for (;;) {
      auto e = reader.next();
      ASSERT_TRUE(e.ok()) << e.error().full();
      if (!*e) break;
      ASSERT_TRUE(reader.copy_current(writer, (*e)->path).ok());
    }
    ASSERT_TRUE(writer.finish().ok());
  }
  auto before = read_all(old_stream);
  auto after = read_all(str(out.bytes()));
  ASSERT_TRUE(before.ok() && after.ok()) << (after.ok() ? "" : after.error().full());
  ASSERT_EQ(before->size(), after->size());
  for (std::size_t i = 0; i < before->size(); ++i) {
    EXPECT_EQ((*after)[i].path, (*before)[i].path);
    EXPECT_EQ((*after)[i].type, (*before)[i].type);
    EXPECT_EQ((*after)[i].content, (*before)[i].content) << (*before)[i].path;
  }
  MemoryReader in(out.bytes());
  TarReader reader(in);
  auto first = reader.next();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ((*first)->mode, 0444u);
  EXPECT_EQ((*first)->mtime, 1234567);
  auto second = reader.next();
  EXPECT_EQ((*second)->path, "folder/");  // trailing "/" kept
  auto third = reader.next();
  EXPECT_EQ((*third)->link, std::string(150, 'T'));
}

TEST(TarCopy, RefusesAPartlyReadEntry) {
  std::string bytes = TarBuilder().file("a", "hello").end().str();
  MemoryReader in(as_bytes(bytes));
  TarReader reader(in);
  ASSERT_TRUE(reader.next().ok());
  std::uint8_t buf[2];
  // Two of the five bytes are read, so logical_pos_ is no longer 0 and copy_current refuses the
  // entry.
  ASSERT_TRUE(reader.read(buf).ok());
  VectorWriter out;
  TarWriter writer(out);
  EXPECT_FALSE(reader.copy_current(writer, "a").ok());
}

}  // namespace
}  // namespace vltx::tar
