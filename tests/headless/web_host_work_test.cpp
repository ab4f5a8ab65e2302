// The web host's worker pools: which hash work is admitted for a given cost and queue, the moving cost,
// and, with jobs that sleep or spin, that database work never waits behind queued hashes, that the
// admission follows the measured cost (the CPU time of a job), and that a hash job that waited too long
// is refused.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "web_work.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Admission {
    size_t ahead;
    int workers;
    double cost_s;
    bool admitted;
};

TEST(WebWorkAdmission, HashWorkFitsTheWorkersTimeAndAFreeWorkerAlwaysTakesIt) {
    // Two workers, a quarter second a job, 1.5 s: the workers do 2 * 1.5 / 0.25 = 12 jobs in that time,
    // so a job joins at most 11 ahead of it.
    const Admission cases[] = {
        {0, 2, 0.25, true},   {1, 2, 0.25, true},  {11, 2, 0.25, true}, {12, 2, 0.25, false},
        {500, 2, 0.25, false},
        // A free worker takes a job whatever the cost; a busy one does not when one job passes the budget.
        {3, 4, 10.0, true},   {4, 4, 10.0, false},
        // One worker, 0.5 s: three jobs fill 1.5 s.
        {2, 1, 0.5, true},    {3, 1, 0.5, false},
        // No worker: nothing.
        {0, 0, 0.25, false},
    };
    for (const Admission& c : cases) {
        EXPECT_EQ(web_work_admits(c.ahead, c.workers, c.cost_s, 1.5), c.admitted)
            << c.ahead << " ahead, " << c.workers << " workers, " << c.cost_s << " s";
    }
}

TEST(WebWorkAdmission, TheCostMovesAQuarterOfTheWayToEachMeasure) {
    EXPECT_DOUBLE_EQ(web_work_cost_next(0.1, 0.04, true), 0.04);  // the first measure replaces the guess
    EXPECT_DOUBLE_EQ(web_work_cost_next(0.04, 0.44, false), 0.14);
    EXPECT_DOUBLE_EQ(web_work_cost_next(0.2, 0.0, false), 0.15);
}

double thread_cpu_s() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A job that sleeps, spins for some CPU time, or waits until released; records when it ran and whether
// it came late.
struct Job {
    double sleep_s = 0;
    double spin_s = 0;
    bool hold = false;
    std::atomic<bool> ran{false};
    std::atomic<bool> late{false};
    Clock::time_point ended;
};

struct Jobs {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
};

void run_job(void* context, void* job, bool late) {
    Jobs* jobs = static_cast<Jobs*>(context);
    Job* j = static_cast<Job*>(job);
    if (j->hold) {
        std::unique_lock<std::mutex> lock(jobs->mutex);
        jobs->released_cv.wait(lock, [jobs] { return jobs->released; });
    }
    if (!late && j->sleep_s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(j->sleep_s));
    for (double end = thread_cpu_s() + j->spin_s; !late && j->spin_s > 0 && thread_cpu_s() < end;) {
    }
    j->late = late;
    j->ended = Clock::now();
    j->ran = true;
}

void release(Jobs& jobs) {
    {
        std::lock_guard<std::mutex> lock(jobs.mutex);
        jobs.released = true;
    }
    jobs.released_cv.notify_all();
}

// Queues kind's jobs from `from` on while they are admitted; how many were.
size_t push_while_admitted(WebWorkers* workers, WebWork kind, std::vector<Job>& jobs, size_t from) {
    size_t k = from;
    while (k < jobs.size() && web_work_admit(workers, kind)) web_work_push(workers, kind, &jobs[k++]);
    return k - from;
}

TEST(WebWorkPools, DatabaseWorkNeverWaitsBehindQueuedHashes) {
    Jobs context;
    WebWorkers* workers = web_work_start(1, 1, 1024, &run_job, &context);
    // Hash jobs of 0.05 s, queued as long as admitted: more than a second of the one hash worker.
    std::vector<Job> hashes(100);
    for (Job& j : hashes) j.sleep_s = 0.05;
    Clock::time_point start = Clock::now();
    size_t admitted = push_while_admitted(workers, WebWork::hash, hashes, 0);
    // Before any is measured a hash job is taken to cost 1/16 s: 32 fit 2 s.
    EXPECT_EQ(admitted, 32u);
    Job db;
    ASSERT_TRUE(web_work_admit(workers, WebWork::db));
    web_work_push(workers, WebWork::db, &db);
    while (!db.ran && Clock::now() - start < std::chrono::seconds(60)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(db.ran);
    // Counted in the hashes done before it, which a busy machine slows as it slows the database's worker:
    // behind the queue it would have come after all 32, 1.6 s of them.
    size_t hashes_before = 0;
    for (size_t k = 0; k < admitted; k++) hashes_before += hashes[k].ran && hashes[k].ended <= db.ended;
    EXPECT_LT(hashes_before, admitted / 4) << std::chrono::duration<double>(db.ended - start).count() << " s";
    EXPECT_FALSE(hashes[admitted - 1].ran);
    web_work_free(workers);
    // The stop let the queued jobs finish; the last began 1.55 s in, within the patience: none late.
    for (size_t k = 0; k < admitted; k++) {
        EXPECT_TRUE(hashes[k].ran) << k;
        EXPECT_FALSE(hashes[k].late) << k;
    }
}

TEST(WebWorkPools, HashAdmissionFollowsTheMeasuredCostAndALateJobIsRefused) {
    Jobs context;
    WebWorkers* workers = web_work_start(1, 1, 1024, &run_job, &context);
    // Two jobs of 0.3 s of CPU measured one after the other: the cost is 0.3 s, a hair more, so 6 jobs
    // fit 2 s (7 would take 2.1 s); a job's sleep costs nothing.
    std::vector<Job> measured(2);
    for (Job& j : measured) {
        j.spin_s = 0.3;
        j.sleep_s = 0.2;
        ASSERT_TRUE(web_work_admit(workers, WebWork::hash));
        web_work_push(workers, WebWork::hash, &j);
        while (!j.ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One job holds the worker; the rest wait behind it.
    std::vector<Job> queued(20);
    queued[0].hold = true;
    size_t admitted = push_while_admitted(workers, WebWork::hash, queued, 0);
    EXPECT_EQ(admitted, 6u);
    // Released after the patience, the waiting jobs are refused rather than run.
    std::this_thread::sleep_for(std::chrono::duration<double>(WEB_WORK_HASH_PATIENCE_S + 0.2));
    release(context);
    web_work_free(workers);
    EXPECT_FALSE(queued[0].late);  // taken at once, it was not late
    for (size_t k = 1; k < admitted; k++) {
        EXPECT_TRUE(queued[k].ran) << k;
        EXPECT_TRUE(queued[k].late) << k;
    }
}

TEST(WebWorkPools, AStopHandsBackTheJobsNotBegunAndAdmitsNothing) {
    Jobs context;
    WebWorkers* workers = web_work_start(1, 1, 1024, &run_job, &context);
    // Each worker is held by its first job; two more of each kind wait.
    std::vector<Job> jobs(6);
    jobs[0].hold = jobs[3].hold = true;
    for (int k = 0; k < 6; k++) {
        WebWork kind = k < 3 ? WebWork::db : WebWork::hash;
        ASSERT_TRUE(web_work_admit(workers, kind));
        web_work_push(workers, kind, &jobs[k]);
        if (k == 0 || k == 3) std::this_thread::sleep_for(std::chrono::milliseconds(50));  // taken by its worker
    }
    std::vector<void*> unstarted = web_work_stop(workers);
    EXPECT_EQ(unstarted, (std::vector<void*>{&jobs[1], &jobs[2], &jobs[4], &jobs[5]}));
    EXPECT_FALSE(web_work_admit(workers, WebWork::db));
    EXPECT_FALSE(web_work_admit(workers, WebWork::hash));
    release(context);
    web_work_free(workers);
    EXPECT_TRUE(jobs[0].ran);
    EXPECT_TRUE(jobs[3].ran);
    EXPECT_FALSE(jobs[1].ran);
    EXPECT_FALSE(jobs[5].ran);
}

}  // namespace
