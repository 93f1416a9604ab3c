// The slice of an array job's task, from the variables each scheduler sets in its tasks.
#include "batch/scheduler_shard.h"

#include <climits>
#include <optional>
#include <string_view>
#include <vector>

#include "grid/strict_int.h"
#include "platform/format.h"

namespace tavrel {

namespace {

using Found = std::variant<SchedulerSlice, std::string>;

// A variable that is set, to a value other than `unset` (the word some schedulers give outside
// an array), or null.
const char* Given(const EnvironmentLookup& environment, const char* name,
                  std::string_view unset = {}) {
  const char* value = environment(name);
  if (!value || (!unset.empty() && value == unset)) return nullptr;
  return value;
}

// A whole number a variable holds: an index, a bound, a step or a count.
std::variant<long long, std::string> NumberOf(const char* name, const char* value, int least) {
  const std::optional<int> number = ParseBoundedInt(value, least, INT_MAX);
  if (!number) {
    return Format("%s=%s is not a whole number", {name, Quoted(value)}) +
           (least > 0 ? Format(" of at least %d", {least}) : std::string());
  }
  return static_cast<long long>(*number);
}

// Reads the variables of `names` into `numbers` (those not set stay empty); the first that does
// not read is why, in `why`.
bool ReadNumbers(const EnvironmentLookup& environment,
                 const std::vector<std::pair<const char*, int>>& names,
                 std::vector<std::optional<long long>>& numbers, std::string& why,
                 std::string_view unset = {}) {
  numbers.assign(names.size(), std::nullopt);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const char* value = Given(environment, names[i].first, unset);
    if (!value) continue;
    const auto number = NumberOf(names[i].first, value, names[i].second);
    if (const std::string* error = std::get_if<std::string>(&number)) {
      why = *error;
      return false;
    }
    numbers[i] = std::get<long long>(number);
  }
  return true;
}

// The array of indexes first, first + step, ... up to last, and the one a task holds.
struct IndexArray {
  const char* scheduler;
  const char* index_name;
  long long index;
  long long first;
  long long last;
  long long step = 1;
  const char* submit;  // how to submit an array the slices can be told from
};

// The slice of `array`'s task: its place in the array, of the array's tasks; `count` (when not
// 0) must be that number of tasks.
Found SliceOf(const IndexArray& array, int count) {
  const std::string range = std::to_string(array.first) + "-" + std::to_string(array.last) +
                            (array.step > 1 ? ":" + std::to_string(array.step) : std::string());
  if (array.last < array.first || array.step < 1) {
    return Format("%s's array %s holds no task", {array.scheduler, range});
  }
  if (array.index < array.first || array.index > array.last ||
      (array.index - array.first) % array.step != 0) {
    return Format(
        "%s=%d is not an index of %s's array %s; submit it as %s",
        {array.index_name, static_cast<int>(array.index), array.scheduler, range, array.submit});
  }
  const long long tasks = (array.last - array.first) / array.step + 1;
  if (tasks > kMaxShardCount) {
    return Format("%s's array %s has more than %d tasks", {array.scheduler, range, kMaxShardCount});
  }
  if (count > 0 && tasks != count) {
    return Format("--shard auto/%d names %d tasks, but %s's array %s has %d",
                  {count, count, array.scheduler, range, static_cast<int>(tasks)});
  }
  const int place = static_cast<int>((array.index - array.first) / array.step + 1);
  return SchedulerSlice{
      Shard{place, static_cast<int>(tasks)}, array.scheduler,
      Format("%s task %d of %s", {array.scheduler, static_cast<int>(array.index), range})};
}

// Why a scheduler that gives no count needs --shard auto/N.
std::string NoCount(const char* scheduler) {
  return Format("%s gives no count of its array's tasks; name it with --shard auto/N", {scheduler});
}

// Each reader: empty when the environment holds no task of its scheduler's array.
std::optional<Found> Slurm(int count, const EnvironmentLookup& environment) {
  const char* id = Given(environment, "SLURM_ARRAY_TASK_ID");
  if (!id) return std::nullopt;
  std::vector<std::optional<long long>> n;
  std::string why;
  if (!ReadNumbers(environment,
                   {{"SLURM_ARRAY_TASK_ID", 0},
                    {"SLURM_ARRAY_TASK_MIN", 0},
                    {"SLURM_ARRAY_TASK_MAX", 0},
                    {"SLURM_ARRAY_TASK_STEP", 1},
                    {"SLURM_ARRAY_TASK_COUNT", 1}},
                   n, why)) {
    return why;
  }
  if (!n[1] || !n[2]) {
    return std::string(
        "Slurm sets SLURM_ARRAY_TASK_ID without SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_MAX, "
        "so its task's place in the array is not known");
  }
  // An array of evenly spaced indexes: the step given, or the one its count makes.
  long long step = n[3].value_or(1);
  if (!n[3] && n[4] && *n[4] > 1 && (*n[2] - *n[1]) % (*n[4] - 1) == 0) {
    step = (*n[2] - *n[1]) / (*n[4] - 1);
  }
  const IndexArray array{"Slurm",
                         "SLURM_ARRAY_TASK_ID",
                         *n[0],
                         *n[1],
                         *n[2],
                         step,
                         "sbatch --array=1-N (or any range with one step)"};
  if (n[4] && step > 0 && *n[2] >= *n[1] && (*n[2] - *n[1]) / step + 1 != *n[4]) {
    return Format(
        "Slurm's array of %d tasks from %d to %d is not one range with one step, so its "
        "task's slice is not known; submit it as %s",
        {static_cast<int>(*n[4]), static_cast<int>(*n[1]), static_cast<int>(*n[2]), array.submit});
  }
  return SliceOf(array, count);
}

std::optional<Found> Sge(int count, const EnvironmentLookup& environment) {
  // Outside an array SGE sets its task variables to "undefined".
  constexpr std::string_view kUnset = "undefined";
  if (!Given(environment, "SGE_TASK_ID", kUnset)) return std::nullopt;
  std::vector<std::optional<long long>> n;
  std::string why;
  if (!ReadNumbers(environment,
                   {{"SGE_TASK_ID", 1},
                    {"SGE_TASK_FIRST", 1},
                    {"SGE_TASK_LAST", 1},
                    {"SGE_TASK_STEPSIZE", 1}},
                   n, why, kUnset)) {
    return why;
  }
  if (!n[1] || !n[2]) {
    return std::string(
        "SGE sets SGE_TASK_ID without SGE_TASK_FIRST and SGE_TASK_LAST, so its task's place in "
        "the array is not known");
  }
  return SliceOf(
      IndexArray{"SGE", "SGE_TASK_ID", *n[0], *n[1], *n[2], n[3].value_or(1), "qsub -t 1-N"},
      count);
}

std::optional<Found> Lsf(int count, const EnvironmentLookup& environment) {
  // LSF sets LSB_JOBINDEX to 0 for a job that is not in an array.
  if (!Given(environment, "LSB_JOBINDEX", "0")) return std::nullopt;
  std::vector<std::optional<long long>> n;
  std::string why;
  if (!ReadNumbers(environment,
                   {{"LSB_JOBINDEX", 1}, {"LSB_JOBINDEX_STEP", 1}, {"LSB_JOBINDEX_END", 1}}, n,
                   why)) {
    return why;
  }
  // LSF gives no first index: its arrays are taken to start at 1, its default.
  const long long step = n[1].value_or(1);
  long long last = 0;
  if (n[2]) {
    last = 1 + (*n[2] - 1) / step * step;
  } else if (count > 0) {
    last = 1 + (count - 1) * step;
  } else {
    return NoCount("LSF");
  }
  return SliceOf(IndexArray{"LSF", "LSB_JOBINDEX", *n[0], 1, last, step,
                            "bsub -J 'NAME[1-N]' (LSF's indexes are taken to start at 1)"},
                 count);
}

// A scheduler whose index starts at `first` and that gives its count in `count_name` (or none).
std::optional<Found> Numbered(int count, const EnvironmentLookup& environment,
                              const char* scheduler, const char* index_name, const char* count_name,
                              int first, const char* submit) {
  if (!Given(environment, index_name)) return std::nullopt;
  std::vector<std::pair<const char*, int>> names = {{index_name, 0}};
  if (count_name) names.emplace_back(count_name, 1);
  std::vector<std::optional<long long>> n;
  std::string why;
  if (!ReadNumbers(environment, names, n, why)) return why;
  const std::optional<long long> tasks = count_name && n[1] ? n[1] : std::nullopt;
  if (!tasks && count == 0) return NoCount(scheduler);
  return SliceOf(
      IndexArray{scheduler, index_name, *n[0], first, first + tasks.value_or(count) - 1, 1, submit},
      count);
}

}  // namespace

std::variant<SchedulerSlice, std::string> SliceFromScheduler(int count,
                                                             const EnvironmentLookup& environment) {
  const std::optional<Found> found[] = {
      Slurm(count, environment),
      Numbered(count, environment, "PBS Pro", "PBS_ARRAY_INDEX", nullptr, 1, "qsub -J 1-N"),
      Numbered(count, environment, "Torque", "PBS_ARRAYID", nullptr, 1, "qsub -t 1-N"),
      Sge(count, environment),
      Lsf(count, environment),
      Numbered(count, environment, "AWS Batch", "AWS_BATCH_JOB_ARRAY_INDEX",
               "AWS_BATCH_JOB_ARRAY_SIZE", 0, "an array job of N children"),
      Numbered(count, environment, "Kubernetes", "JOB_COMPLETION_INDEX", nullptr, 0,
               "an Indexed Job of N completions"),
  };
  const SchedulerSlice* chosen = nullptr;
  for (const std::optional<Found>& one : found) {
    if (!one) continue;
    if (const std::string* why = std::get_if<std::string>(&*one)) return *why;
    const SchedulerSlice& slice = std::get<SchedulerSlice>(*one);
    if (!chosen) {
      chosen = &slice;
    } else if (slice.shard.index != chosen->shard.index ||
               slice.shard.count != chosen->shard.count) {
      return Format("the schedulers disagree: %s is slice %d/%d, %s is slice %d/%d",
                    {chosen->task, chosen->shard.index, chosen->shard.count, slice.task,
                     slice.shard.index, slice.shard.count});
    }
  }
  if (!chosen) {
    return std::string(
        "no scheduler's array task is set (SLURM_ARRAY_TASK_ID, PBS_ARRAY_INDEX, PBS_ARRAYID, "
        "SGE_TASK_ID, LSB_JOBINDEX, AWS_BATCH_JOB_ARRAY_INDEX, JOB_COMPLETION_INDEX); give the "
        "slice as --shard K/N");
  }
  return *chosen;
}

}  // namespace tavrel
