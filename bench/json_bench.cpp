// JSON decode and encode throughput on realistic documents, beside nlohmann::json and RapidJSON on the
// same texts. The table at the end gives each library's MB/s and ours as a ratio of each; encoding
// counts the document's bytes too, so that every rate is documents a second times the same size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ryn_json.h"
#include "ryn_var.h"

#ifdef ORVANE_HAVE_NLOHMANN
#include <nlohmann/json.hpp>
#endif
#ifdef ORVANE_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

namespace {

// About 1 MB: an array of planet-like records as a web reply would carry them.
std::string make_object_array() {
    std::string s = "[";
    char item[512];
    // The size is tested before a record is added, so the text ends up to one record past
    // 1,048,576 bytes, and the last record is always whole.
    for (int i = 0; s.size() < (1u << 20); i++) {
        snprintf(item, sizeof item,
                 "%s{\"id\":%d,\"name\":\"Planet %d \\u00e9\",\"owner\":\"user_%d\",\"x\":%d.25,\"y\":-%d.5,"
                 "\"ships\":%d,\"production\":%d.125,\"neutral\":%s,\"style\":null,\"tags\":[\"core\",\"rim\",%d]}",
                 i ? "," : "", i, i, i % 97, i % 1000, i % 777, i * 7 % 300, i % 50, i % 3 ? "false" : "true", i);
        s += item;
    }
    s += "]";
    return s;
}

// A settings-like dict: sections within sections, many short keys, depth 6.
void fill_settings(std::string& s, int depth, int& serial) {
    // Every member below is written with a trailing comma; the closing step relies on that.
    s += "{";
    const char* leaves[] = {"enabled", "volume", "label", "mode", "scale", "hotkey"};
    for (int k = 0; k < 6; k++) {
        char leaf[160];
        // The kind of value follows the position: booleans, numbers and strings take turns. The
        // outermost section starts with "enabled_0":false, "volume_1":1.5 and "label_2":"value 2".
        switch (k % 3) {
            case 0: snprintf(leaf, sizeof leaf, "\"%s_%d\":%s,", leaves[k], serial, serial % 2 ? "true" : "false"); break;
            case 1: snprintf(leaf, sizeof leaf, "\"%s_%d\":%d.5,", leaves[k], serial, serial % 100); break;
            default: snprintf(leaf, sizeof leaf, "\"%s_%d\":\"value %d\",", leaves[k], serial, serial); break;
        }
        s += leaf;
        // Passed by reference through the recursion, so the count runs on across sections and no
        // leaf key occurs twice in the document.
        serial++;
    }
    // Four subsections per section down to depth 6 give 1 + 4 + 16 + 64 + 256 + 1024 = 1365
    // sections and 8190 leaves. One more level would make the document about four times as long.
    if (depth < 6) {
        for (int c = 0; c < 4; c++) {
            s += "\"section_" + std::to_string(depth) + "_" + std::to_string(c) + "\":";
            fill_settings(s, depth + 1, serial);
            s += ",";
        }
    }
    // Turns the last comma into the closing brace. The six leaves guarantee that there is one,
    // even at depth 6 where no subsections follow.
    s.back() = '}';
}

std::string make_settings() {
    std::string s;
    int serial = 0;
    fill_settings(s, 1, serial);
    return s;
}

// A login reply: the news page as HTML, the synced files (base64 inside a string of JSON, as the
// server sends them), the rank and the valid store items.
std::string make_login_reply() {
    std::string html = "<h1>News</h1>";
    for (int i = 0; i < 40; i++)
        html += "<p class=\\\"item\\\">Season " + std::to_string(i) + ": new maps, \\u00e9v\\u00e9nements &amp; fixes</p>\\n";
    // Quotes are escaped here because the whole text is later placed between quotes in the reply;
    // a bare one would end the string early. A decoder therefore yields "sync" as one long string,
    // not as nested objects.
    std::string sync = "{\\\"sync\\\":{";
    for (int i = 0; i < 12; i++) sync += (i ? "," : "") + std::string("\\\"mod") + std::to_string(i) + ".lua\\\":" + std::to_string(i + 3);
    sync += "},\\\"data\\\":{";
    static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 12; i++) {
        sync += (i ? "," : "") + std::string("\\\"mod") + std::to_string(i) + ".lua\\\":\\\"";
        // 7 and 64 share no factor, so the index visits all 64 characters before it repeats; file
        // 1 starts at 13, 20, 27. None of them needs escaping in JSON, which makes each file an
        // unbroken run of 4000 plain characters.
        for (int k = 0; k < 4000; k++) sync += b64[(k * 7 + i * 13) % 64];
        sync += "\\\"";
    }
    sync += "}}";
    std::string s = "{\"html\":\"" + html + "\",\"sync\":\"" + sync + "\",\"rank\":1234.5,\"valid\":{";
    for (int i = 0; i < 30; i++)
        s += (i ? "," : "") + std::string("\"pack_") + std::to_string(i) + "\":{\"coins\":" + std::to_string(i * 100) +
             ",\"ready\":" + (i % 2 ? "true" : "false") + ",\"recent\":" + std::to_string(i % 7) + "}";
    s += "}}";
    return s;
}

// A document's index ties its name to its text: a new one needs the same position in doc_names and
// in the list inside document().
const int doc_count = 3;
const char* doc_names[doc_count] = {"array_1MB", "settings", "login"};

const std::string& document(int which) {
    // Built together on the first call and kept for the whole process. The benchmarks call
    // document() ahead of their timed loops, so making the texts is not measured.
    static const std::string docs[doc_count] = {make_object_array(), make_settings(), make_login_reply()};
    return docs[which];
}

void decode_orvane(benchmark::State& state, int which) {
    const std::string& text = document(which);
    for (auto _ : state) {
        // A fresh value each time, so that releasing the decoded tree is timed along with building
        // it.
        var out;
        if (json_decode(out, text.data(), int(text.size())) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out._obj);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void encode_orvane(benchmark::State& state, int which) {
    const std::string& text = document(which);
    // Decoded once outside the loop: only the encoding is timed.
    var value;
    json_decode(value, text.data(), int(text.size()));
    for (auto _ : state) {
        std::string out = json_encode(value);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document(which).size()));
}

#ifdef ORVANE_HAVE_NLOHMANN
void decode_nlohmann(benchmark::State& state, int which) {
    const std::string& text = document(which);
    for (auto _ : state) {
        // parse throws on malformed text, so there is no result code to test here.
        nlohmann::json out = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(out.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void encode_nlohmann(benchmark::State& state, int which) {
    nlohmann::json value = nlohmann::json::parse(document(which));
    for (auto _ : state) {
        std::string out = value.dump();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document(which).size()));
}
#endif

#ifdef ORVANE_HAVE_RAPIDJSON
void decode_rapidjson(benchmark::State& state, int which) {
    const std::string& text = document(which);
    for (auto _ : state) {
        rapidjson::Document out;
        out.Parse(text.data(), text.size());
        // RapidJSON records a parse error in the document instead of throwing. A run marked as
        // failed is left out of the closing table.
        if (out.HasParseError()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.IsObject());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void encode_rapidjson(benchmark::State& state, int which) {
    rapidjson::Document value;
    value.Parse(document(which).data(), document(which).size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        value.Accept(writer);
        // The other two encoders return a std::string, so this one ends with one as well; the copy
        // counts towards its time.
        std::string out(buffer.GetString(), buffer.GetSize());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document(which).size()));
}
#endif

// Prints the usual lines, then one table of both libraries per document and operation.
class SideBySide : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the run.
        for (const Run& r : runs) {
            // A failed run has no usable rate; its cell in the table stays 0.
            if (r.error_occurred) continue;
            bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median) continue;
            auto rate = r.counters.find("bytes_per_second");
            // The name as registered, without the suffix that aggregates get, so that repetitions
            // and their median share one key and match those built in Finalize.
            const std::string& name = r.run_name.function_name;
            // A median overwrites single runs and is never overwritten by them, whichever comes
            // first. Repetitions of 90, 100 and 140 MB/s leave 140 until the median puts 100 in
            // its place.
            if (rate == r.counters.end() || (!median && medians_.count(name))) continue;
            // Decimal megabytes: a text of 1,048,576 bytes handled 100 times a second shows as
            // 104.9.
            rates_[name] = rate->second.value / 1e6;
            if (median) medians_.insert(name);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        printf("\n%-10s %-10s %12s %14s %15s %10s %10s\n", "operation", "document", "orvane MB/s", "nlohmann MB/s",
               "rapidjson MB/s", "/nlohmann", "/rapidjson");
        for (const char* op : {"decode", "encode"}) {
            for (const char* doc : doc_names) {
                // Must spell the names exactly as main registers them, or the lookup finds nothing
                // and prints 0.
                std::string key = std::string(op) + "/" + doc + "/";
                double ours = rate(key + "orvane"), nl = rate(key + "nlohmann"), rj = rate(key + "rapidjson");
                // Above 1 the Orvane code is faster: 300 MB/s against 100 gives 3.00. A library
                // that was not built in, was filtered out or failed has rate 0, and its ratio
                // prints as 0.00 instead of dividing by zero.
                printf("%-10s %-10s %12.1f %14.1f %15.1f %10.2f %10.2f\n", op, doc, ours, nl, rj, nl > 0 ? ours / nl : 0.0,
                       rj > 0 ? ours / rj : 0.0);
            }
        }
    }

private:
    double rate(const std::string& name) const {
        auto it = rates_.find(name);
        return it == rates_.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> rates_;
    // Names whose entry in rates_ is already a median.
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    for (int which = 0; which < doc_count; which++) {
        std::string doc = doc_names[which];
        // The library keeps its own copy of the name, so the temporary string may go after the
        // call; the index is bound by value for the later run.
        benchmark::RegisterBenchmark(("decode/" + doc + "/orvane").c_str(), decode_orvane, which);
        benchmark::RegisterBenchmark(("encode/" + doc + "/orvane").c_str(), encode_orvane, which);
#ifdef ORVANE_HAVE_NLOHMANN
        benchmark::RegisterBenchmark(("decode/" + doc + "/nlohmann").c_str(), decode_nlohmann, which);
        benchmark::RegisterBenchmark(("encode/" + doc + "/nlohmann").c_str(), encode_nlohmann, which);
#endif
#ifdef ORVANE_HAVE_RAPIDJSON
        benchmark::RegisterBenchmark(("decode/" + doc + "/rapidjson").c_str(), decode_rapidjson, which);
        benchmark::RegisterBenchmark(("encode/" + doc + "/rapidjson").c_str(), encode_rapidjson, which);
#endif
    }
    benchmark::Initialize(&argc, argv);
    SideBySide reporter;
    // The reporter gathers rates as the benchmarks finish, and its Finalize prints the table after
    // the last one.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
