/*
 * Table-driven checks of URL parsing and of path splitting. The first test runs texts through
 * URLWithString and compares the decoded path and the isFileURL answer, or expects no URL; the
 * second feeds plain paths to the three name functions.
 */
#include "platform/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolka::platform {
namespace {

TEST(URLs, FileURLsGiveTheirDecodedPathsSpacesAndAccentsIncludedAndOtherTextsNone) {
  struct Case {
    std::string text;
    std::optional<std::string> path;  // none: no URL
    bool file;
  };
  // The scheme matches in any case, a trailing slash is dropped, and host, query and fragment stay
  // out of the path. Raw spaces and accents are accepted, but a percent sign without two hex
  // digits is refused, as is %FF, which decodes to invalid UTF-8. A bare "file:" is still a URL,
  // with an empty path.
  for (const Case& c : {
           Case{"file:///Users/seller/Letter.rtf", "/Users/seller/Letter.rtf", true},
           Case{"FILE:///Users/seller/Old/", "/Users/seller/Old", true},
           Case{"file://localhost/Users/seller/My%20Letter.rtf?x#y", "/Users/seller/My Letter.rtf", true},
           Case{"file:///Users/seller/Caf%C3%A9.txt", "/Users/seller/Caf\u00E9.txt", true},
           Case{"file:", "", true},
           Case{"https://example.com/a", "/a", false},
           Case{"/Users/seller/Letter.rtf", "/Users/seller/Letter.rtf", false},
           Case{"file:///Users/seller/My Letter.rtf", "/Users/seller/My Letter.rtf", true},
           Case{"file:///Users/seller/Caf\u00E9 \u00E0 la carte.txt", "/Users/seller/Caf\u00E9 \u00E0 la carte.txt",
                true},
           Case{"file:///Users/seller/Letter.rtf#{x}", "/Users/seller/Letter.rtf", true},
           Case{"file:///Users/seller/Caf\u00E9 %zz.txt", std::nullopt, false},
           Case{"file:///Users/seller/100%.txt", std::nullopt, false},
           Case{"file:///Users/seller/%FF.txt", std::nullopt, false},
           Case{"", std::nullopt, false},
       }) {
    const auto url = URLWithString(c.text);
    // Once both sides agree, the check below for a missing URL also protects the reads of the
    // expected path.
    ASSERT_EQ(url.has_value(), c.path.has_value()) << c.text;
    if (!url) continue;
    EXPECT_EQ(url->path, *c.path) << c.text;
    EXPECT_EQ(url->isFileURL(), c.file) << c.text;
  }
}

TEST(URLs, PathComponentsAndExtensions) {
  struct Case {
    std::string path;
    std::string last;
    std::string extension;
    std::string stem;
  };
  // Only the last dot splits, so archive.tar.gz gives gz and archive.tar. A leading dot starts no
  // extension, a trailing slash is ignored, and the root is its own last component.
  for (const Case& c : {Case{"/Applications/TextEdit.app", "TextEdit.app", "app", "TextEdit"},
                        Case{"/Applications/TextEdit.app/", "TextEdit.app", "app", "TextEdit"},
                        Case{"/Users/seller/archive.tar.gz", "archive.tar.gz", "gz", "archive.tar"},
                        Case{"/Users/seller/.profile", ".profile", "", ".profile"},
                        Case{"/Users/seller/Old", "Old", "", "Old"}, Case{"/", "/", "", "/"}}) {
    EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(nameWithoutExtension(c.path), c.stem) << c.path;
  }
}

}  // namespace
}  // namespace tolka::platform
