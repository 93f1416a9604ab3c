#pragma once

#include <functional>
#include <string>
#include <variant>

#include "batch/shard.h"

namespace tavrel {

// The slice of a run started as one task of a scheduler's array job (--shard auto): each
// scheduler's own index variable, its base and its count where it gives one.
//   Slurm       SLURM_ARRAY_TASK_ID within SLURM_ARRAY_TASK_MIN..MAX (step SLURM_ARRAY_TASK_STEP,
//               count SLURM_ARRAY_TASK_COUNT); any evenly spaced range of indexes
//   SGE         SGE_TASK_ID within SGE_TASK_FIRST..SGE_TASK_LAST, step SGE_TASK_STEPSIZE
//   LSF         LSB_JOBINDEX, 1-based (step LSB_JOBINDEX_STEP), count from LSB_JOBINDEX_END;
//               0 is not an array task
//   PBS Pro     PBS_ARRAY_INDEX, 1-based, no count
//   Torque      PBS_ARRAYID, 1-based, no count
//   AWS Batch   AWS_BATCH_JOB_ARRAY_INDEX, 0-based, count AWS_BATCH_JOB_ARRAY_SIZE when set
//   Kubernetes  JOB_COMPLETION_INDEX (an Indexed Job), 0-based, no count
struct SchedulerSlice {
  Shard shard;
  std::string scheduler;  // "Slurm", ...
  std::string task;       // the task as the plan line tells it: "Slurm task 3 of 1-16"
};

// A variable of the environment: its value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The slice the scheduler's array task given by `environment` takes; `count` is the number of
// tasks as --shard auto/N names it (0: not named), which a scheduler that gives none needs and
// one that gives its own must agree with. Why none can be found otherwise: no scheduler's index
// is set, an index or count that does not read or lies outside the array, no count, or two
// schedulers whose slices differ.
std::variant<SchedulerSlice, std::string> SliceFromScheduler(int count,
                                                             const EnvironmentLookup& environment);

}  // namespace tavrel
