/*
 * Checks how a batch task works out its slice of the work from the environment variables a
 * scheduler sets for it. Variables come from a map instead of the process environment, so cases
 * for different schedulers run in one process without touching each other. The answer is a
 * variant: a slice with its shard, scheduler and task text, or a message saying why there is none.
 * One table holds settings that must give a slice and another holds settings that must be refused,
 * and a loop over each feeds its rows through the same helper.
 */
#include "batch/scheduler_shard.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tavrel {
namespace {

using Variables = std::map<std::string, std::string>;

// Count stands for the N of --shard auto/N; its default of 0 means none was given, so the number
// of tasks has to come from the variables.
std::variant<SchedulerSlice, std::string> SliceOf(const Variables& variables, int count = 0) {
  return SliceFromScheduler(count, [&](const char* name) -> const char* {
    const auto found = variables.find(name);
    // A name missing from the map gives null, as getenv does for an unset variable, which keeps
    // unset apart from set but empty. The pointer otherwise points into the caller's map, so it
    // holds only while that map lives unchanged.
    return found == variables.end() ? nullptr : found->second.c_str();
  });
}

// Each scheduler's variables as its array tasks see them (its documentation's bases and counts),
// and the slice K/N that task takes: the task's place in the array, of the array's tasks.
struct SliceCase {
  const char* name;
  Variables variables;
  int count;  // --shard auto/N, or 0
  // Counted from 1 whatever base the scheduler uses: AWS Batch's index 9 of 10 is slice 10. With a
  // step it is the place, not the id: task 5 of 1-7:2 is (5 - 1) / 2 + 1 = 3, of (7 - 1) / 2 + 1 =
  // 4 tasks.
  int index;
  int tasks;
  // Where two schedulers agree on the slice, this is the one that must be named.
  const char* scheduler;
};

// Where a Slurm row has no step, the count gives it: 10 to 40 in 4 tasks is (40 - 10) / (4 - 1) =
// 10 apart, so task 30 is the third. Rows for schedulers that tell no size carry a nonzero count,
// since nothing else there gives N.
const SliceCase kSlices[] = {
    {"Slurm --array=1-16, task 1",
     {{"SLURM_ARRAY_TASK_ID", "1"},
      {"SLURM_ARRAY_TASK_MIN", "1"},
      {"SLURM_ARRAY_TASK_MAX", "16"},
      {"SLURM_ARRAY_TASK_COUNT", "16"},
      {"SLURM_ARRAY_TASK_STEP", "1"}},
     0,
     1,
     16,
     "Slurm"},
    {"Slurm --array=0-15, task 15 is the last slice",
     {{"SLURM_ARRAY_TASK_ID", "15"},
      {"SLURM_ARRAY_TASK_MIN", "0"},
      {"SLURM_ARRAY_TASK_MAX", "15"},
      {"SLURM_ARRAY_TASK_COUNT", "16"}},
     0,
     16,
     16,
     "Slurm"},
    {"Slurm --array=2-5 without a count",
     {{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_MIN", "2"}, {"SLURM_ARRAY_TASK_MAX", "5"}},
     0,
     3,
     4,
     "Slurm"},
    {"Slurm --array=1-7:2, task 5",
     {{"SLURM_ARRAY_TASK_ID", "5"},
      {"SLURM_ARRAY_TASK_MIN", "1"},
      {"SLURM_ARRAY_TASK_MAX", "7"},
      {"SLURM_ARRAY_TASK_STEP", "2"},
      {"SLURM_ARRAY_TASK_COUNT", "4"}},
     0,
     3,
     4,
     "Slurm"},
    {"Slurm --array=10-40:10 without a step, told by its count",
     {{"SLURM_ARRAY_TASK_ID", "30"},
      {"SLURM_ARRAY_TASK_MIN", "10"},
      {"SLURM_ARRAY_TASK_MAX", "40"},
      {"SLURM_ARRAY_TASK_COUNT", "4"}},
     0,
     3,
     4,
     "Slurm"},
    {"Slurm with auto/N that agrees",
     {{"SLURM_ARRAY_TASK_ID", "2"},
      {"SLURM_ARRAY_TASK_MIN", "1"},
      {"SLURM_ARRAY_TASK_MAX", "8"},
      {"SLURM_ARRAY_TASK_COUNT", "8"}},
     8,
     2,
     8,
     "Slurm"},
    {"PBS Pro qsub -J 1-8, 1-based", {{"PBS_ARRAY_INDEX", "8"}}, 8, 8, 8, "PBS Pro"},
    {"Torque qsub -t 1-5, 1-based", {{"PBS_ARRAYID", "3"}}, 5, 3, 5, "Torque"},
    {"SGE qsub -t 1-10",
     {{"SGE_TASK_ID", "10"},
      {"SGE_TASK_FIRST", "1"},
      {"SGE_TASK_LAST", "10"},
      {"SGE_TASK_STEPSIZE", "1"}},
     0,
     10,
     10,
     "SGE"},
    {"SGE qsub -t 2-10:2, task 6",
     {{"SGE_TASK_ID", "6"},
      {"SGE_TASK_FIRST", "2"},
      {"SGE_TASK_LAST", "10"},
      {"SGE_TASK_STEPSIZE", "2"}},
     0,
     3,
     5,
     "SGE"},
    {"SGE beside a job that is no array's ('undefined') is not a task",
     {{"SGE_TASK_ID", "undefined"},
      {"SGE_TASK_FIRST", "undefined"},
      {"SGE_TASK_LAST", "undefined"},
      {"SGE_TASK_STEPSIZE", "undefined"},
      {"PBS_ARRAYID", "2"}},
     4,
     2,
     4,
     "Torque"},
    {"LSF bsub -J 'a[1-1000]'",
     {{"LSB_JOBINDEX", "1000"}, {"LSB_JOBINDEX_END", "1000"}},
     0,
     1000,
     1000,
     "LSF"},
    {"LSF bsub -J 'a[1-10:3]', task 7",
     {{"LSB_JOBINDEX", "7"}, {"LSB_JOBINDEX_STEP", "3"}, {"LSB_JOBINDEX_END", "10"}},
     0,
     3,
     4,
     "LSF"},
    {"LSF without its end takes auto/N", {{"LSB_JOBINDEX", "2"}}, 6, 2, 6, "LSF"},
    {"LSF's index 0 outside an array is not a task",
     {{"LSB_JOBINDEX", "0"}, {"JOB_COMPLETION_INDEX", "0"}},
     3,
     1,
     3,
     "Kubernetes"},
    {"AWS Batch, 0-based, with its size",
     {{"AWS_BATCH_JOB_ARRAY_INDEX", "0"}, {"AWS_BATCH_JOB_ARRAY_SIZE", "10"}},
     0,
     1,
     10,
     "AWS Batch"},
    {"AWS Batch, last child, size from auto/N",
     {{"AWS_BATCH_JOB_ARRAY_INDEX", "9"}},
     10,
     10,
     10,
     "AWS Batch"},
    {"Kubernetes Indexed Job, 0-based", {{"JOB_COMPLETION_INDEX", "4"}}, 5, 5, 5, "Kubernetes"},
    {"two schedulers that agree",
     {{"SLURM_ARRAY_TASK_ID", "0"},
      {"SLURM_ARRAY_TASK_MIN", "0"},
      {"SLURM_ARRAY_TASK_MAX", "3"},
      {"JOB_COMPLETION_INDEX", "0"}},
     4,
     1,
     4,
     "Slurm"},
};

TEST(SchedulerShard, EachSchedulersTaskTakesItsPlaceInTheArray) {
  for (const SliceCase& c : kSlices) {
    SCOPED_TRACE(c.name);
    const auto found = SliceOf(c.variables, c.count);
    // Must come before the std::get below, which would throw on a refusal. The message's own
    // std::get is evaluated only when the assertion fails, when the variant does hold a string. A
    // failure here ends the test, leaving later rows unrun.
    ASSERT_TRUE(std::holds_alternative<SchedulerSlice>(found)) << std::get<std::string>(found);
    const SchedulerSlice& slice = std::get<SchedulerSlice>(found);
    EXPECT_EQ(slice.shard.index, c.index);
    // Compared with tasks, not with the count passed in, which is 0 in rows whose size comes from
    // the variables.
    EXPECT_EQ(slice.shard.count, c.tasks);
    EXPECT_EQ(slice.scheduler, c.scheduler);
    // Only the scheduler's name is looked for here; the next test holds the full wording for one
    // case.
    EXPECT_NE(slice.task.find(c.scheduler), std::string::npos) << slice.task;
  }
}

TEST(SchedulerShard, TellsTheSliceItsTaskIsInThePlanLinesWords) {
  const auto found = SliceOf({{"SLURM_ARRAY_TASK_ID", "3"},
                              {"SLURM_ARRAY_TASK_MIN", "1"},
                              {"SLURM_ARRAY_TASK_MAX", "16"},
                              {"SLURM_ARRAY_TASK_COUNT", "16"}});
  ASSERT_TRUE(std::holds_alternative<SchedulerSlice>(found));
  // The text gives the scheduler's own id and its first and last index, here 3 and 1-16.
  EXPECT_EQ(std::get<SchedulerSlice>(found).task, "Slurm task 3 of 1-16");
}

// Where no slice can be told, each case says why in words that name what is wrong.
struct RefusalCase {
  const char* name;
  Variables variables;
  int count;
  // A fragment the message must contain, so the words around it may change without breaking the
  // row.
  const char* says;
};

// Some refusals rest on arithmetic. Indexes 1 to 31 in 5 tasks would need a step of 30 / 4 = 7.5,
// so they are no even range. Index 4 from 1 by 2 falls between 3 and 5. SGE's task 2 of 1-3 is
// slice 2, while completion index 0 is slice 1, so the two disagree.
const RefusalCase kRefusals[] = {
    {"no scheduler", {{"HOME", "/root"}}, 0, "no scheduler's array task is set"},
    {"no scheduler, with a count", {}, 4, "--shard K/N"},
    {"PBS Pro gives no count", {{"PBS_ARRAY_INDEX", "2"}}, 0, "--shard auto/N"},
    {"Kubernetes gives no count", {{"JOB_COMPLETION_INDEX", "2"}}, 0, "--shard auto/N"},
    {"LSF without its end gives no count", {{"LSB_JOBINDEX", "2"}}, 0, "--shard auto/N"},
    {"PBS Pro's index 0 is not 1-based", {{"PBS_ARRAY_INDEX", "0"}}, 4, "qsub -J 1-N"},
    {"Torque's index past the count", {{"PBS_ARRAYID", "5"}}, 4, "PBS_ARRAYID=5"},
    {"Kubernetes index past the count", {{"JOB_COMPLETION_INDEX", "4"}}, 4, "0-3"},
    {"a count that disagrees with Slurm's",
     {{"SLURM_ARRAY_TASK_ID", "1"},
      {"SLURM_ARRAY_TASK_MIN", "1"},
      {"SLURM_ARRAY_TASK_MAX", "16"},
      {"SLURM_ARRAY_TASK_COUNT", "16"}},
     8,
     "has 16"},
    {"AWS Batch's size against auto/N",
     {{"AWS_BATCH_JOB_ARRAY_INDEX", "1"}, {"AWS_BATCH_JOB_ARRAY_SIZE", "3"}},
     4,
     "has 3"},
    {"Slurm's list of indexes that is not one range",
     {{"SLURM_ARRAY_TASK_ID", "9"},
      {"SLURM_ARRAY_TASK_MIN", "1"},
      {"SLURM_ARRAY_TASK_MAX", "31"},
      {"SLURM_ARRAY_TASK_COUNT", "5"}},
     0,
     "not one range"},
    {"Slurm without its bounds", {{"SLURM_ARRAY_TASK_ID", "3"}}, 0, "SLURM_ARRAY_TASK_MIN"},
    {"Slurm's index off its step",
     {{"SLURM_ARRAY_TASK_ID", "4"},
      {"SLURM_ARRAY_TASK_MIN", "1"},
      {"SLURM_ARRAY_TASK_MAX", "7"},
      {"SLURM_ARRAY_TASK_STEP", "2"}},
     0,
     "not an index"},
    {"an index that is no number", {{"SLURM_ARRAY_TASK_ID", "3a"}}, 0, "'3a'"},
    {"a negative index", {{"AWS_BATCH_JOB_ARRAY_INDEX", "-1"}}, 4, "whole number"},
    {"SGE without its bounds", {{"SGE_TASK_ID", "2"}}, 0, "SGE_TASK_FIRST"},
    {"two schedulers that disagree",
     {{"SGE_TASK_ID", "2"},
      {"SGE_TASK_FIRST", "1"},
      {"SGE_TASK_LAST", "3"},
      {"JOB_COMPLETION_INDEX", "0"}},
     3,
     "disagree"},
};

TEST(SchedulerShard, RefusesWhatTellsNoSliceSayingWhy) {
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.name);
    const auto found = SliceOf(c.variables, c.count);
    // A slice where a refusal is due stops the test here, before std::get could throw on it.
    ASSERT_TRUE(std::holds_alternative<std::string>(found));
    EXPECT_NE(std::get<std::string>(found).find(c.says), std::string::npos)
        << std::get<std::string>(found);
  }
}

}  // namespace
}  // namespace tavrel
