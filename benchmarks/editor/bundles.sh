# Sourced by the editor benchmarks once BUILD is set: the test host to run,
# and the bundles to measure by turns as "name=path" in `bundles` (the built
# one, and TARN6_BASE_VST3 first when it is set).
HOST="$BUILD/tests/host/tarn6_host_artefacts/Release/tarn6_host"
[ -x "$HOST" ] || { echo "no test host at $HOST: build the tarn6_host target" >&2; exit 1; }
bundles=("new=$BUILD/source/Tarn6_artefacts/Release/VST3/Tarn6.vst3")
if [ -n "${TARN6_BASE_VST3:-}" ]; then
  bundles=("base=$TARN6_BASE_VST3" "${bundles[@]}")
fi
