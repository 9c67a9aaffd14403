# Sourced by scripts/demo.sh and the end-to-end tests: the sample update package and the
# simulated device that takes it, both described in scripts/sample/.
sample_folder=$(cd "$(dirname "${BASH_SOURCE[0]}")/sample" && pwd)
sample_devices=$sample_folder/devices.json

# write_sample_package KZWRITE OUT.kz
write_sample_package() {
  "$1" "$2" "$sample_folder/package.json"
}
