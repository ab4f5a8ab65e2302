// The log budget for lines that requests cause: a share per address inside a budget for all.
#include "web_log.h"

#include "ryn_log.h"

WebLogBudget& web_log_budget() {
    // Never destroyed: a worker may still log while the process ends.
    static WebLogBudget* budget = [] {
        WebLogBudget* made = new WebLogBudget();
        made->per_address.burst = WEB_LOG_ADDRESS_BURST;
        made->per_address.per_second = WEB_LOG_ADDRESS_PER_SECOND;
        made->all.burst = WEB_LOG_ALL_BURST;
        made->all.per_second = WEB_LOG_ALL_PER_SECOND;
        return made;
    }();
    return *budget;
}

bool web_log_allow(WebLogBudget& budget, const std::string& address, std::chrono::steady_clock::time_point now) {
    // The address's own share first: a line past it takes nothing from the others'.
    if (web_limit_take(budget.per_address, address, now) && web_limit_take(budget.all, std::string(), now)) return true;
    std::lock_guard<std::mutex> hold(budget.mutex);
    budget.left_out++;
    budget.left_out_last = address;
    return false;
}

void web_log_tell_left_out(WebLogBudget& budget, std::chrono::steady_clock::time_point now, bool at_stop) {
    long count = 0;
    std::string last;
    {
        std::lock_guard<std::mutex> hold(budget.mutex);
        if (budget.left_out == 0) return;
        if (!at_stop && now - budget.told < std::chrono::milliseconds(WEB_LOG_TELL_MS)) return;
        count = budget.left_out;
        last = budget.left_out_last;
        budget.left_out = 0;
        budget.told = now;
    }
    std::string whose = last.empty() ? "of the host's own" : "from " + last;
    ryn_iprintf("log: lines that requests caused, left out: %ld (the last %s)\n", count, whose.c_str());
}
