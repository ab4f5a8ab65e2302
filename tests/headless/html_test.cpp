// The markup tokenizer: tag records, attributes, closing marks, folded content and entities.
#include <gtest/gtest.h>

#include <string>

#include "ryn_html.h"
#include "ryn_json.h"

namespace {

struct Case {
    std::string markup;
    std::string records;  // the result list as compact JSON (keys sorted)
};

TEST(Markup, TagRecords) {
    const Case cases[] = {
        {"", "[]"},
        {"<p>hello   \nworld</p>", "[{\"content\":\"hello world\",\"tag\":\"p\"},{\"closed\":1,\"tag\":\"p\"}]"},
        {"<p>  hello\t\r\nworld \n</p>", "[{\"content\":\"hello world \",\"tag\":\"p\"},{\"closed\":1,\"tag\":\"p\"}]"},
        {"<br/>after", "[{\"closed\":1,\"tag\":\"br\"}]"},
        {"<br/>after<p>", "[{\"closed\":1,\"tag\":\"br\"},{\"tag\":\"p\"}]"},
        {"before<a>mid<b>after", "[{\"content\":\"mid\",\"tag\":\"a\"},{\"tag\":\"b\"}]"},
        {"<a>  \n <b>", "[{\"content\":\"\",\"tag\":\"a\"},{\"tag\":\"b\"}]"},
        {"<TABLE Width=3>", "[{\"Width\":\"3\",\"tag\":\"TABLE\"}]"},
        {"<!-- a note -->x<p>", "[{\"content\":\"x\",\"tag\":\"--\"},{\"tag\":\"p\"}]"},
        {"<p>\xC3\xA9 \x01</p>", "[{\"content\":\"\xC3\xA9 \\u0001\",\"tag\":\"p\"},{\"closed\":1,\"tag\":\"p\"}]"},
        {"text only", "[]"},
        {"<>", "[{}]"},
        {"<a", "[{\"tag\":\"a\"}]"},  // unterminated tag ends with the text
        {"<a><", "[{\"content\":\"\",\"tag\":\"a\"},{}]"},
        {"<a\n/ >x<b>", "[{\"closed\":1,\"tag\":\"a\"},{\"tag\":\"b\"}]"},
    };
    for (const Case& c : cases) EXPECT_EQ(json_encode(html_parse(c.markup)), c.records) << c.markup;
}

TEST(Markup, Attributes) {
    const Case cases[] = {
        {"<input type=\"text\" name='n1' size=20 type=num>",
         "[{\"name\":\"n1\",\"size\":\"20\",\"tag\":\"input\",\"type\":\"num\"}]"},
        {"<input disabled value=\"v\">", "[{\"tag\":\"input\",\"value\":\"v\"}]"},  // a lone name is dropped
        {"<input value=\"v\" disabled>", "[{\"tag\":\"input\",\"value\":\"v\"}]"},
        {"<img src=pic.png>", "[{\"src\":\"pic\",\"tag\":\"img\"}]"},  // a bare value stops at the point
        {"<a title=\"x&amp;y &lt;&#10;\">", "[{\"tag\":\"a\",\"title\":\"x&y <\\n\"}]"},
        {"<a t=\"it's > ok\" u='say \"hi\"'>", "[{\"t\":\"it's > ok\",\"tag\":\"a\",\"u\":\"say \\\"hi\\\"\"}]"},
        {"<a title=\"open", "[{\"tag\":\"a\",\"title\":\"open\"}]"},  // runs to the end of the text
        {"<a href=\"/x\">", "[{\"href\":\"/x\",\"tag\":\"a\"}]"},       // a quoted slash does not close
        {"<a href=/x>", "[{\"closed\":1,\"href\":\"x\",\"tag\":\"a\"}]"},
        {"<a \"lost\" b = 'kept'>", "[{\"b\":\"kept\",\"tag\":\"a\"}]"},
        {"<a x-y_z=\"1\" n=''>", "[{\"n\":\"\",\"tag\":\"a\",\"x-y_z\":\"1\"}]"},
        // Attributes share the dict with the fixed keys, in the order they are stored.
        {"<a tag=\"x\">", "[{\"tag\":\"x\"}]"},
        {"<a content=\"c\">text<b>", "[{\"content\":\"c\",\"tag\":\"a\"},{\"tag\":\"b\"}]"},
        {"<a/ closed=\"no\">", "[{\"closed\":\"no\",\"tag\":\"a\"}]"},
        {"<a closed=\"no\"/>", "[{\"closed\":1,\"tag\":\"a\"}]"},
    };
    for (const Case& c : cases) EXPECT_EQ(json_encode(html_parse(c.markup)), c.records) << c.markup;
}

TEST(Markup, Entities) {
    const struct {
        const char* text;
        const char* content;
    } cases[] = {
        {"a &amp b", "a & b"},  // no semicolon needed
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"x&nbsp;y", "x y"},
        {"&#10;", "\n"},
        {"&foo;bar", "?bar"},
        {"& b", "? b"},
        {"&;", "?"},
        {"&#65;", "?"},
        {"&AMP;", "?"},
        {"a&amp", "a&"},
        {"&nbsp;&nbsp;x", "  x"},  // entities are not folded like blanks
    };
    for (const auto& c : cases) {
        var records = html_parse(std::string("<p>") + c.text + "</p>");
        ASSERT_EQ(records.__len__(), 2) << c.text;
        EXPECT_EQ(std::string(records[0]["content"]), c.content) << c.text;
    }
}

TEST(Markup, AnyBytesAreSafe) {
    // Every byte value after '=' and after an entity's ampersand: no crash, and one record, since a '<'
    // inside an unfinished tag is skipped.
    for (int b = 0; b < 256; b++) {
        std::string s = "<a x=";
        s += char(b);
        s += "&";
        s += char(b);
        var records = html_parse(s);
        EXPECT_EQ(records.__len__(), 1) << b;
    }
}

// A page from outside is within its bounds at 128 KiB and 4,096 tags, and past them one byte or one
// tag later, whatever the tags look like.
TEST(Markup, PageBounds) {
    auto repeat = [](const std::string& unit, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; i++) s += unit;
        return s;
    };
    const size_t kBytes = 128 * 1024;
    const size_t kTags = 4096;
    struct Bound {
        const char* label;
        std::string page;
        bool fits;
    } cases[] = {
        {"empty", "", true},
        {"a small page", "<table><tr><td><h2>Welcome</h2><tr><td><p>news</p></table>", true},
        {"text one byte under", std::string(kBytes - 1, 'x'), true},
        {"text at the byte bound", std::string(kBytes, 'x'), true},
        {"text a byte past", std::string(kBytes + 1, 'x'), false},
        {"tags one under", repeat("<p>", kTags - 1), true},
        {"tags at the bound", repeat("<p>", kTags), true},
        {"a tag past", repeat("<p>", kTags + 1), false},
        {"tags at the bound, bytes at theirs", repeat("<p>", kTags) + std::string(kBytes - 3 * kTags, 'x'), true},
        {"tags at the bound, a byte past", repeat("<p>", kTags) + std::string(kBytes - 3 * kTags + 1, 'x'), false},
        {"bare '<' count", repeat("<", kTags + 1), false},
        {"'<' inside values count", "<p a='" + repeat("<", kTags) + "'>", false},
        {"closing tags count", repeat("</p>", kTags + 1), false},
        {"a million paragraphs", repeat("<p>x</p>", 1000000), false},
    };
    for (const Bound& c : cases) EXPECT_EQ(html_page_fits(c.page), c.fits) << c.label;
    EXPECT_EQ(HTML_PAGE_MAX_BYTES, kBytes);
    EXPECT_EQ(HTML_PAGE_MAX_TAGS, static_cast<int>(kTags));

    // The walk makes no more records than the page has '<': a page that fits never gives more.
    std::string mixed = repeat("<a x='<'>t<<b/>", kTags / 4);
    ASSERT_TRUE(html_page_fits(mixed));
    EXPECT_LE(html_parse(mixed).__len__(), static_cast<int>(kTags));
}

}  // namespace
