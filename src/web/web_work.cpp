// The worker pools: a queue and its threads for each kind of work that waits, the measured cost of a
// hash request and the admission it sets.
#include "web_work.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using WebWorkClock = std::chrono::steady_clock;

// What a hash request is taken to cost before one is measured: a hash and a little more (a burst of
// players at the start is taken, and the patience bounds a wrong guess).
static const double WEB_WORK_HASH_GUESS_S = 0.0625;

struct WebWorkJob {
    void* job;
    WebWorkClock::time_point queued;
};

struct WebWorkQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<WebWorkJob> jobs;
    std::vector<std::thread> threads;
    size_t running = 0;
    size_t queue_max = 0;
    bool stopping = false;
    // Hash work only: admitted by its cost, refused once it waited past the patience.
    bool costed = false;
    double cost_s = WEB_WORK_HASH_GUESS_S;
    bool measured = false;
};

struct WebWorkers {
    WebWorkRun run = nullptr;
    void* context = nullptr;
    WebWorkQueue db;
    WebWorkQueue hash;
};

bool web_work_admits(size_t ahead, int workers, double cost_s, double budget_s) {
    if (workers < 1) return false;
    if (ahead < static_cast<size_t>(workers)) return true;
    return static_cast<double>(ahead + 1) * cost_s <= static_cast<double>(workers) * budget_s;
}

double web_work_cost_next(double average_s, double measured_s, bool first) {
    if (first) return measured_s;
    return average_s + (measured_s - average_s) / 4;
}

int web_work_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The CPU time this thread has used: a job's cost without its waits for a core (other hosts, other
// programs) or for the database, which the patience bounds instead.
static double _web_work_cpu_s() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

static WebWorkQueue& _web_work_queue(WebWorkers* workers, WebWork kind) {
    return kind == WebWork::hash ? workers->hash : workers->db;
}

static void _web_work_loop(WebWorkers* workers, WebWorkQueue* queue) {
    std::unique_lock<std::mutex> hold(queue->mutex);
    for (;;) {
        queue->wake.wait(hold, [queue] { return queue->stopping || !queue->jobs.empty(); });
        if (queue->jobs.empty()) return;
        WebWorkJob job = queue->jobs.front();
        queue->jobs.pop_front();
        queue->running++;
        hold.unlock();
        bool late = queue->costed &&
                    std::chrono::duration<double>(WebWorkClock::now() - job.queued).count() > WEB_WORK_HASH_PATIENCE_S;
        // Only hash work is costed: the clock is a system call.
        double start_cpu = queue->costed ? _web_work_cpu_s() : 0;
        workers->run(workers->context, job.job, late);
        double took = queue->costed ? _web_work_cpu_s() - start_cpu : 0;
        hold.lock();
        queue->running--;
        if (queue->costed && !late) {
            queue->cost_s = web_work_cost_next(queue->cost_s, took, !queue->measured);
            queue->measured = true;
        }
    }
}

WebWorkers* web_work_start(int db_workers, int hash_workers, size_t queue_max, WebWorkRun run, void* context) {
    WebWorkers* workers = new WebWorkers;
    workers->run = run;
    workers->context = context;
    workers->db.queue_max = queue_max;
    workers->hash.queue_max = queue_max;
    workers->hash.costed = true;
    for (int k = 0; k < std::max(1, db_workers); k++) workers->db.threads.emplace_back(_web_work_loop, workers, &workers->db);
    for (int k = 0; k < std::max(1, hash_workers); k++) {
        workers->hash.threads.emplace_back(_web_work_loop, workers, &workers->hash);
    }
    return workers;
}

bool web_work_admit(WebWorkers* workers, WebWork kind) {
    WebWorkQueue& queue = _web_work_queue(workers, kind);
    std::lock_guard<std::mutex> hold(queue.mutex);
    if (queue.stopping || queue.jobs.size() >= queue.queue_max) return false;
    if (!queue.costed) return true;
    return web_work_admits(queue.jobs.size() + queue.running, static_cast<int>(queue.threads.size()), queue.cost_s,
                           WEB_WORK_HASH_BUDGET_S);
}

void web_work_push(WebWorkers* workers, WebWork kind, void* job) {
    WebWorkQueue& queue = _web_work_queue(workers, kind);
    {
        std::lock_guard<std::mutex> hold(queue.mutex);
        queue.jobs.push_back(WebWorkJob{job, WebWorkClock::now()});
    }
    queue.wake.notify_one();
}

// Sets the queue stopping; its jobs not yet begun go to `unstarted` when given, else stay for the
// workers to finish.
static void _web_work_stop(WebWorkQueue& queue, std::vector<void*>* unstarted) {
    {
        std::lock_guard<std::mutex> hold(queue.mutex);
        queue.stopping = true;
        while (unstarted && !queue.jobs.empty()) {
            unstarted->push_back(queue.jobs.front().job);
            queue.jobs.pop_front();
        }
    }
    queue.wake.notify_all();
}

std::vector<void*> web_work_stop(WebWorkers* workers) {
    std::vector<void*> unstarted;
    if (!workers) return unstarted;
    _web_work_stop(workers->db, &unstarted);
    _web_work_stop(workers->hash, &unstarted);
    return unstarted;
}

void web_work_free(WebWorkers* workers) {
    if (!workers) return;
    for (WebWorkQueue* queue : {&workers->db, &workers->hash}) {
        _web_work_stop(*queue, nullptr);
        for (std::thread& thread : queue->threads) thread.join();
    }
    delete workers;
}
