#!/usr/bin/env python3
"""Tells Snakemake how a Slurm job stands: prints running, success or failed for the job id given.

Asks scontrol first (it knows recent jobs, also without accounting), then sacct (older jobs, where
accounting is set up).  A job neither of them knows is taken as failed; when the controller does
not answer, the job is taken as still running (Snakemake asks again later).
"""
import subprocess
import sys

RUNNING = {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED", "REQUEUED",
           "RESIZING", "SIGNALING", "STAGE_OUT", "REQUEUE_HOLD", "REQUEUE_FED", "RESV_DEL_HOLD"}


def state_from_scontrol(job):
    """The job's state, None when the controller does not know it, "" when it does not answer."""
    try:
        run = subprocess.run(["scontrol", "-o", "show", "job", job], capture_output=True,
                             text=True, timeout=30, check=False)
    except subprocess.TimeoutExpired:
        return ""
    except OSError:
        return None
    for word in run.stdout.split():
        if word.startswith("JobState="):
            return word.split("=", 1)[1]
    if run.returncode != 0 and "Invalid job id" not in run.stderr:
        return ""
    return None


def state_from_sacct(job):
    try:
        out = subprocess.run(["sacct", "-n", "-X", "-P", "-o", "State", "-j", job],
                             capture_output=True, text=True, timeout=30, check=False).stdout
    except (OSError, subprocess.TimeoutExpired):
        return None
    lines = [line.split()[0] for line in out.splitlines() if line.strip()]
    return lines[0] if lines else None


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: status.py JOBID")
    job = sys.argv[1].split(";")[0].strip()
    state = state_from_scontrol(job)
    if state is None:
        state = state_from_sacct(job)
    if state == "" or state in RUNNING:
        print("running")
    elif state == "COMPLETED":
        print("success")
    else:
        print("failed")


if __name__ == "__main__":
    main()
