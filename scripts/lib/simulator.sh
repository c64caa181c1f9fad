# Sourced by scripts/demo and scripts/screenshot (POSIX sh).
#
# start_simulator ROOT BUILD: starts tests/support/simulator.py on the demo port of BUILD's cache
# with its certificates in BUILD/demo, and returns once it listens. The simulator reads its
# input from a pipe held open on descriptor 3 and ends when that closes, that is when the
# calling script ends, however it ends. Programs started afterwards should get `3>&-`.
start_simulator() {
  _sim_port=$(sed -n 's/^DORRIN_DEMO_PORT:STRING=//p' "$2/CMakeCache.txt")
  _sim_port=${_sim_port:-18443}
  _sim_scratch=$(mktemp -d)
  mkfifo "$_sim_scratch/in"
  python3 "$1/tests/support/simulator.py" --certs "$2/demo" --port "$_sim_port" \
    --ready-file "$_sim_scratch/ready" --until-stdin-closes <"$_sim_scratch/in" >/dev/null &
  exec 3>"$_sim_scratch/in"
  _sim_wait=0
  until [ -s "$_sim_scratch/ready" ]; do
    _sim_wait=$((_sim_wait + 1))
    if [ "$_sim_wait" -gt 200 ]; then
      echo "the simulator did not start (is port $_sim_port free?)" >&2
      rm -rf "$_sim_scratch"
      return 1
    fi
    sleep 0.1
  done
  rm -rf "$_sim_scratch"
  SIMULATOR_ORIGIN="https://127.0.0.1:$_sim_port"
}
