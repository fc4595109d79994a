#!/usr/bin/env python3
"""Checks examples/scale-out against one `lumreport render --burst-by` run.

    check_scale_out.py LUMREPORT WORKDIR     (run from the repository root)

The Kubernetes Job is read as YAML (an Indexed Job whose completions equal
--shard-count) and its container command is run here once per completion
index; the Slurm array script is run once per array task; the GNU Parallel
script is run with 4 shards. Each must give the same files, byte for byte,
and the same manifest (the shards' manifests joined in burst order) as the
single run. Every option the examples give lumreport must be one that
`lumreport --help` names. Prints OK or the first difference (exit 1).
"""
import filecmp
import json
import os
import re
import subprocess
import sys

import yaml

LUMREPORT, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
HERE = os.path.join("examples", "scale-out")
ENV = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
for name in ("JOB_COMPLETION_INDEX", "SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN",
             "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_STEP"):
    ENV.pop(name, None)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(args, env=None, **kw):
    r = subprocess.run(args, env=env or ENV, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        fail("%s exited with %d: %s%s" % (args, r.returncode, r.stdout, r.stderr))
    return r.stdout


HELP = subprocess.run([LUMREPORT, "--help"], capture_output=True, text=True).stdout
HELP += subprocess.run([LUMREPORT, "--help"], capture_output=True, text=True).stderr
RENDER_HELP = HELP[HELP.find("  render "):]


def check_options(where, words):
    for option in re.findall(r"(?<![\w-])--[a-z][a-z-]*", " ".join(words)):
        if option not in RENDER_HELP:
            fail("%s gives lumreport render the option %s, which --help does not name"
                 % (where, option))


def manifest(folder, names=None):
    lines = []
    for name in sorted(os.listdir(folder)):
        if name.startswith("manifest") and name.endswith(".jsonl") and (
                names is None or name in names):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                lines += [json.loads(line) for line in f if line.strip()]
    return sorted(lines, key=lambda e: e["index"])


def same_as_single(where, folder, single, manifest_names=None):
    pdfs = sorted(n for n in os.listdir(single) if n.endswith(".pdf"))
    got = sorted(n for n in os.listdir(folder) if n.endswith(".pdf"))
    if got != pdfs:
        fail("%s wrote %s, the single run %s" % (where, got, pdfs))
    for name in pdfs:
        if not filecmp.cmp(os.path.join(folder, name), os.path.join(single, name), shallow=False):
            fail("%s: %s differs from the single run's" % (where, name))
    if manifest(folder, manifest_names) != manifest(single):
        fail("%s: the joined manifests differ from the single run's" % where)


# The single run.
single = os.path.join(WORK, "single")
run([LUMREPORT, "render", "--design", "data/statement.json",
     "--data", "Statement=sqlite:data/shop.db", "--sql", "Statement=@data/statement.sql",
     "--subset", "--compress", "--burst-by", "Statement.account", "-o", single + "/{value}.pdf",
     "--manifest", single + "/manifest.jsonl"])
if len([n for n in os.listdir(single) if n.endswith(".pdf")]) < 5:
    fail("the single run wrote fewer than 5 files")

# Kubernetes: an Indexed Job; its command run once per completion index.
with open(os.path.join(HERE, "k8s-job.yaml"), encoding="utf-8") as f:
    job = yaml.safe_load(f)
spec = job["spec"]
if job["kind"] != "Job" or spec["completionMode"] != "Indexed":
    fail("k8s-job.yaml is not an Indexed Job")
container = spec["template"]["spec"]["containers"][0]
command = [str(w) for w in container["command"]]
if command[:2] != ["lumreport", "render"] or "--shard" not in command:
    fail("the Job does not run lumreport render --shard")
check_options("k8s-job.yaml", command)
count = int(command[command.index("--shard-count") + 1])
if count != spec["completions"]:
    fail("--shard-count %d is not the Job's completions %d" % (count, spec["completions"]))
if not any(e["name"] == "SHARD" for e in container["env"]):
    fail("the Job's container does not define SHARD")
k8s = os.path.join(WORK, "k8s")
for index in range(count):
    args = [LUMREPORT] + [w.replace("/out/", k8s + "/").replace("$(SHARD)", str(index))
                          for w in command[1:]]
    run(args, env=dict(ENV, JOB_COMPLETION_INDEX=str(index)))
same_as_single("the Kubernetes Job", os.path.join(k8s, "statements"), single)

# Slurm: the array script run once per task.
script = os.path.join(HERE, "slurm-array.sh")
run(["bash", "-n", script])
with open(script, encoding="utf-8") as f:
    text = f.read()
array = re.search(r"^#SBATCH --array=(\d+)-(\d+)$", text, re.M)
if not array:
    fail("slurm-array.sh has no #SBATCH --array=MIN-MAX line")
low, high = int(array.group(1)), int(array.group(2))
check_options("slurm-array.sh", [text[text.index('"$LUMREPORT" render'):]])
slurm = os.path.join(WORK, "slurm")
for task in range(low, high + 1):
    run(["bash", script], env=dict(ENV, LUMREPORT=LUMREPORT, OUT=slurm,
                                   SLURM_ARRAY_TASK_ID=str(task),
                                   SLURM_ARRAY_TASK_MIN=str(low),
                                   SLURM_ARRAY_TASK_COUNT=str(high - low + 1)))
same_as_single("the Slurm array", slurm, single)

# GNU Parallel with 4 shards on this machine.
script = os.path.join(HERE, "parallel.sh")
with open(script, encoding="utf-8") as f:
    text = f.read()
check_options("parallel.sh", [text[text.index('"$LUMREPORT" render'):]])
par = os.path.join(WORK, "parallel")
run(["sh", script, "4", par], env=dict(ENV, LUMREPORT=LUMREPORT))
same_as_single("GNU Parallel", par, single, manifest_names={"manifest.jsonl"})
print("OK")
