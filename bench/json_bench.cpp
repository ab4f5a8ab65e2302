// JSON decode and encode throughput on realistic documents, beside nlohmann::json on the same texts.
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

namespace {

// About 1 MB: an array of planet-like records as a web reply would carry them.
std::string make_object_array() {
    std::string s = "[";
    char item[512];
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
    s += "{";
    const char* leaves[] = {"enabled", "volume", "label", "mode", "scale", "hotkey"};
    for (int k = 0; k < 6; k++) {
        char leaf[160];
        switch (k % 3) {
            case 0: snprintf(leaf, sizeof leaf, "\"%s_%d\":%s,", leaves[k], serial, serial % 2 ? "true" : "false"); break;
            case 1: snprintf(leaf, sizeof leaf, "\"%s_%d\":%d.5,", leaves[k], serial, serial % 100); break;
            default: snprintf(leaf, sizeof leaf, "\"%s_%d\":\"value %d\",", leaves[k], serial, serial); break;
        }
        s += leaf;
        serial++;
    }
    if (depth < 6) {
        for (int c = 0; c < 4; c++) {
            s += "\"section_" + std::to_string(depth) + "_" + std::to_string(c) + "\":";
            fill_settings(s, depth + 1, serial);
            s += ",";
        }
    }
    s.back() = '}';
}

std::string make_settings() {
    std::string s;
    int serial = 0;
    fill_settings(s, 1, serial);
    return s;
}

const std::string& document(int which) {
    static const std::string docs[2] = {make_object_array(), make_settings()};
    return docs[which];
}

const char* doc_names[2] = {"array_1MB", "settings"};

void decode_orvane(benchmark::State& state, int which) {
    const std::string& text = document(which);
    for (auto _ : state) {
        var out;
        if (json_decode(out, text.data(), int(text.size())) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out._obj);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void encode_orvane(benchmark::State& state, int which) {
    const std::string& text = document(which);
    var value;
    json_decode(value, text.data(), int(text.size()));
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = json_encode(value);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

#ifdef ORVANE_HAVE_NLOHMANN
void decode_nlohmann(benchmark::State& state, int which) {
    const std::string& text = document(which);
    for (auto _ : state) {
        nlohmann::json out = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(out.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void encode_nlohmann(benchmark::State& state, int which) {
    nlohmann::json value = nlohmann::json::parse(document(which));
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = value.dump();
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
#endif

// Prints the usual lines, then one table of both libraries per document and operation.
class SideBySide : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the run.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median) continue;
            auto rate = r.counters.find("bytes_per_second");
            const std::string& name = r.run_name.function_name;
            if (rate == r.counters.end() || (!median && medians_.count(name))) continue;
            rates_[name] = rate->second.value / 1e6;
            if (median) medians_.insert(name);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        printf("\n%-10s %-10s %14s %14s %8s\n", "operation", "document", "orvane MB/s", "nlohmann MB/s", "ratio");
        for (const char* op : {"decode", "encode"}) {
            for (const char* doc : doc_names) {
                std::string key = std::string(op) + "/" + doc + "/";
                double ours = rates_[key + "orvane"], theirs = rates_.count(key + "nlohmann") ? rates_[key + "nlohmann"] : 0;
                printf("%-10s %-10s %14.1f %14.1f %8.2f\n", op, doc, ours, theirs, theirs > 0 ? ours / theirs : 0.0);
            }
        }
    }

private:
    std::map<std::string, double> rates_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    for (int which = 0; which < 2; which++) {
        std::string doc = doc_names[which];
        benchmark::RegisterBenchmark(("decode/" + doc + "/orvane").c_str(), decode_orvane, which);
        benchmark::RegisterBenchmark(("encode/" + doc + "/orvane").c_str(), encode_orvane, which);
#ifdef ORVANE_HAVE_NLOHMANN
        benchmark::RegisterBenchmark(("decode/" + doc + "/nlohmann").c_str(), decode_nlohmann, which);
        benchmark::RegisterBenchmark(("encode/" + doc + "/nlohmann").c_str(), encode_nlohmann, which);
#endif
    }
    benchmark::Initialize(&argc, argv);
    SideBySide reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
