// Values over threads that end: what a thread gives back when it ends must be nothing still in use.
// Values decoded on threads that end are kept on the main thread, values made on the main thread are
// dropped on those threads, and later threads and the main thread decode and drop much meanwhile;
// every value kept reads as it did.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ryn_json.h"
#include "ryn_var.h"

namespace {

// A dict of count entries: strings, numbers and small dicts, and "kept" the value one round keeps.
std::string dict_text(int round, int count) {
    std::string text = "{\"kept\":{\"round\":" + std::to_string(round) + ",\"name\":\"kept " + std::to_string(round) +
                       "\",\"list\":[1,\"two\",{\"three\":3}]}";
    for (int i = 0; i < count; i++) {
        std::string n = std::to_string(i);
        text += ",\"s" + n + "\":\"text " + n + "\",\"n" + n + "\":" + n;
        text += ",\"d" + n + "\":{\"a\":" + n + ",\"b\":[" + n + "]}";
    }
    return text + "}";
}

// What json_encode gives for round's "kept": keys in order.
std::string kept_text(int round) {
    return "{\"list\":[1,\"two\",{\"three\":3}],\"name\":\"kept " + std::to_string(round) + "\",\"round\":" +
           std::to_string(round) + "}";
}

// Decodes text on a thread of its own, which ends; its "kept" comes back, everything else is dropped
// there, and so is dropped, made on the main thread.
var decode_on_a_thread(const std::string& text, var& dropped) {
    var kept;
    std::thread([&] {
        var d;
        if (json_decode(d, text.c_str(), static_cast<int>(text.size())) == 0) kept = d["kept"];
        dropped = var();
    }).join();
    return kept;
}

TEST(VarPoolThreads, ValuesKeptFromEndedThreadsStayWhole) {
    std::vector<var> kept;
    for (int round = 0; round < 24; round++) {
        var made_here;
        std::string text = dict_text(1000 + round, 2000);
        ASSERT_EQ(json_decode(made_here, text.c_str(), static_cast<int>(text.size())), 0);
        kept.push_back(decode_on_a_thread(dict_text(round, 3000 + 500 * (round % 3)), made_here));
        ASSERT_EQ(made_here.__type__(), 0);
    }
    // Threads and the main thread take up what ended threads left.
    for (int round = 0; round < 8; round++) {
        var none;
        decode_on_a_thread(dict_text(-1, 6000), none);
        var here;
        std::string text = dict_text(-2, 4000);
        ASSERT_EQ(json_decode(here, text.c_str(), static_cast<int>(text.size())), 0);
        EXPECT_EQ(json_encode(here["kept"]), kept_text(-2));
    }
    for (int round = 0; round < 24; round++) EXPECT_EQ(json_encode(kept[round]), kept_text(round)) << round;
}

}  // namespace
