#!/usr/bin/env bash
# Copies the built Tarn6.vst3 bundle into ~/.vst3, where Linux hosts look.
exec bash "$(dirname "${BASH_SOURCE[0]}")/install-plugin.sh" vst3
