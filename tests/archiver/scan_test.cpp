// The small scanner beside the C library's sscanf: the same count, the same fields and the same
// %n positions for the formats of the library's TZ reading and for white space and ordinary
// characters, over texts of every shape those formats meet.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "archiver/scan.h"

namespace zum {
namespace {

int ours(const char* text, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int stored = scan_fields(text, format, args);
  va_end(args);
  return stored;
}

// The count, three fields and three positions, as one text for a readable failure.
template <class Scan>
std::string scanned(Scan scan, const char* text, const char* format) {
  unsigned short a = 11111, b = 22222, c = 33333;
  int n1 = -7, n2 = -7, n3 = -7;
  const std::string f = format;
  int count = 0;
  if (f == "%hu%n:%hu%n:%hu%n") {
    count = scan(text, format, &a, &n1, &b, &n2, &c, &n3);
  } else if (f == "M%hu.%hu.%hu%n") {
    count = scan(text, format, &a, &b, &c, &n1);
  } else if (f == "a%n%hu") {
    count = scan(text, format, &n1, &a);
  } else {
    count = scan(text, format, &a, &n1, &b, &n2);
  }
  return std::to_string(count) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
         std::to_string(c) + " " + std::to_string(n1) + " " + std::to_string(n2) + " " +
         std::to_string(n3);
}

TEST(Scan, AgreesWithTheLibraryScanner) {
  const char* const formats[] = {"%hu%n:%hu%n:%hu%n", "M%hu.%hu.%hu%n", " %hu%n x %hu%n", "a%n%hu"};
  const char* const texts[] = {
      "",
      "5",
      "05:30",
      "5:30:15",
      "-5",
      "+5:",
      "24:00:00",
      " 7",
      "\t\n 7:8",
      "x",
      ":",
      "5:",
      "5::6",
      "5: 6",
      "99999",
      "65536",
      "4294967296",
      "18446744073709551615",
      "18446744073709551616",
      "-0",
      "+-5",
      "-",
      "M3.2.0",
      "M3.2.0/2",
      "M10.5.0,M3.5.0",
      "M3.2",
      "M3..0",
      "M3.2.",
      "J60",
      "M 3.2.0",
      "M3. 2.0",
      "M",
      "M-3.+2.0",
      "12 x 13",
      "12x13",
      "12 x",
      " 12  x  13 ",
      "a",
      "a5",
      "a 5",
      "ab",
      "5,M3.2.0",
      "1:2:3:4",
      "007:008:009",
  };
  for (const char* format : formats) {
    for (const char* text : texts) {
      EXPECT_EQ(scanned(ours, text, format), scanned(std::sscanf, text, format))
          << "text \"" << text << "\", format \"" << format << "\"";
    }
  }
}

TEST(Scan, OtherConversionsAreMatchingFailures) {
  int i = -1;
  unsigned short u = 0;
  EXPECT_EQ(ours("12 34", "%hu %d", &u, &i), 1);
  EXPECT_EQ(u, 12);
  EXPECT_EQ(i, -1);
  EXPECT_EQ(ours("%5", "%%%hu", &u), 0);
}

}  // namespace
}  // namespace zum
