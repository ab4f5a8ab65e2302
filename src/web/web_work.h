// The workers that answer the requests which wait: one pool for the database (guest logins, round
// reports), one for password hashes (account logins and creations), each with its own queue, so that a
// flood of hashes never holds up the rest; and the rule that admits hash work only while what is queued
// fits a second or two of the cores' hashing, so that every hash request is answered or refused in time.
#pragma once

#include <cstddef>
#include <vector>

#include "web_api.h"

// The hash work queued may take the hash workers this long, by the measured cost of a request (the
// CPU time its worker spent on it).
constexpr double WEB_WORK_HASH_BUDGET_S = 2.0;
// A hash request that still waited this long (the cores or the database were slower than its cost
// tells) is refused instead of worked.
constexpr double WEB_WORK_HASH_PATIENCE_S = 3.5;

// True when one more job may join `ahead` jobs (queued or under way) on `workers` workers, each job
// costing about cost_s: while a worker is free, always; else while the work ahead and its own fit
// what the workers do in budget_s.
bool web_work_admits(size_t ahead, int workers, double cost_s, double budget_s);
// The moving average of a job's cost after one more took measured_s; `first` for the first measured.
double web_work_cost_next(double average_s, double measured_s, bool first);
// The cores this process may run on (a container or taskset may give it fewer than the machine has).
int web_work_cores();

// Runs one job on a worker; `late` when it waited past its queue's patience, so that it is refused
// rather than answered.
using WebWorkRun = void (*)(void* context, void* job, bool late);

struct WebWorkers;

// db_workers for the database's queue, hash_workers for the hashes', each queue holding at most
// queue_max jobs; run answers each job.
WebWorkers* web_work_start(int db_workers, int hash_workers, size_t queue_max, WebWorkRun run, void* context);
// Whether a job of kind (db or hash) may be queued now; when true, web_work_push must follow. One
// thread admits, pushes and stops.
bool web_work_admit(WebWorkers* workers, WebWork kind);
void web_work_push(WebWorkers* workers, WebWork kind, void* job);
// No job is admitted any more: the jobs no worker has begun are handed back (to be refused), and the
// workers end once those under way are done.
std::vector<void*> web_work_stop(WebWorkers* workers);
// Lets the workers finish every job queued, waits for them to end, and frees the pools.
void web_work_free(WebWorkers* workers);
