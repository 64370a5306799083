#!/usr/bin/env bash
# Fails, listing each as "file:line includes X, which LAYER may not include", when a C++ source
# under core/ or app/ includes a project header ("core/..." or "app/...") that the layers of
# scripts/include-rules.txt do not allow it. Checks the tree ROOT, this repository by default:
#   scripts/check-includes.sh [ROOT]
# Fails too, saying why, when the rules do not read, a source is in no layer, or there is no source
# to check, so that a check of nothing never passes.
set -euo pipefail
script_dir=$(cd "$(dirname "$0")" && pwd)
rules_file=$script_dir/include-rules.txt
rules_name=scripts/include-rules.txt
root=${1:-$script_dir/..}

if ! cd "$root" 2>/dev/null; then
  echo "No folder $root, so nothing was checked." >&2
  exit 1
fi

# rules_error LINE TEXT: reports a fault of the rules, at LINE of the file, and stops.
rules_error() {
  echo "$rules_name:$1: $2" >&2
  exit 1
}

# glob_regex GLOB: the extended regular expression for the whole path GLOB, where * stays within
# one folder and ** crosses folders; every other character stands for itself.
glob_regex() {
  local glob=$1 regex="" i c
  for ((i = 0; i < ${#glob}; i++)); do
    c=${glob:i:1}
    if [ "$c" = "*" ] && [ "${glob:i+1:1}" = "*" ]; then
      regex+=".*"
      i=$((i + 1))
    elif [ "$c" = "*" ]; then
      regex+="[^/]*"
    elif [[ $c == [[:alnum:]_/-] ]]; then
      regex+=$c
    else
      regex+="\\$c"
    fi
  done
  printf '^%s$' "$regex"
}

# The layers' globs in file order: a file is in the layer of the first glob that matches it.
glob_layers=()
glob_regexes=()
declare -A layer_line=() allow_line=() allowed=()
if [ ! -r "$rules_file" ]; then
  echo "Cannot read $rules_name, so nothing was checked." >&2
  exit 1
fi
number=0
while read -r -a words || [ ${#words[@]} -ne 0 ]; do
  number=$((number + 1))
  if [ ${#words[@]} -eq 0 ] || [[ ${words[0]} == \#* ]]; then
    continue
  fi
  [ ${#words[@]} -ge 3 ] || rules_error $number "expected layer NAME GLOB... or allow NAME LAYER..."
  name=${words[1]}
  case ${words[0]} in
    layer)
      layer_line[$name]=${layer_line[$name]:-$number}
      for glob in "${words[@]:2}"; do
        glob_layers+=("$name")
        glob_regexes+=("$(glob_regex "$glob")")
      done
      ;;
    allow)
      [ -z "${allow_line[$name]:-}" ] || rules_error $number "layer $name has a second allow line"
      allow_line[$name]=$number
      allowed[$name]=" ${words[*]:2} "
      ;;
    *) rules_error $number "a line starts with layer or allow, not ${words[0]}" ;;
  esac
done <"$rules_file"
for name in "${!allow_line[@]}"; do
  [ -n "${layer_line[$name]:-}" ] || rules_error "${allow_line[$name]}" "$name is not a layer"
  read -r -a names <<<"${allowed[$name]}"
  for layer in "${names[@]}"; do
    [ -n "${layer_line[$layer]:-}" ] || rules_error "${allow_line[$name]}" "$layer is not a layer"
  done
done
for name in "${!layer_line[@]}"; do
  [ -n "${allow_line[$name]:-}" ] || rules_error "${layer_line[$name]}" "$name has no allow line"
done

# layer_of PATH: sets layer to the layer of PATH, or to nothing when no glob matches.
layer_of() {
  local i
  for i in "${!glob_regexes[@]}"; do
    if [[ $1 =~ ${glob_regexes[i]} ]]; then
      layer=${glob_layers[i]}
      return
    fi
  done
  layer=""
}

folders=()
for folder in core app; do
  [ -d "$folder" ] && folders+=("$folder")
done
sources=()
if [ ${#folders[@]} -ne 0 ]; then
  listing=$(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cc' \) | LC_ALL=C sort)
  [ -n "$listing" ] && mapfile -t sources <<<"$listing"
fi
if [ ${#sources[@]} -eq 0 ]; then
  echo "No C++ sources under core/ or app/ in $PWD, so nothing was checked." >&2
  exit 1
fi

# Every include counts, whatever #if it stands under, so that each system's code keeps the rules.
include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*"((core|app)/[^"]*)"'
faults=0
for source in "${sources[@]}"; do
  layer_of "$source"
  if [ -z "$layer" ]; then
    echo "$source is in no layer of $rules_name" >&2
    faults=$((faults + 1))
    continue
  fi
  source_layer=$layer
  status=0
  matches=$(grep -n -E "$include_line" -- "$source") || status=$?
  if [ "$status" -gt 1 ]; then
    echo "Cannot read $source (see above), so the check is incomplete." >&2
    exit 1
  fi
  [ -n "$matches" ] || continue
  while IFS= read -r match; do
    [[ ${match#*:} =~ $include_line ]]
    target=${BASH_REMATCH[1]}
    layer_of "$target"
    if [[ -z $layer || ${allowed[$source_layer]} != *" $layer "* ]]; then
      note=""
      [ -n "$layer" ] || note=" (it is in no layer of $rules_name)"
      echo "$source:${match%%:*} includes $target, which $source_layer may not include$note" >&2
      faults=$((faults + 1))
    fi
  done <<<"$matches"
done

files="files"
[ ${#sources[@]} -eq 1 ] && files="file"
if [ "$faults" -ne 0 ]; then
  found="$faults faults"
  [ "$faults" -eq 1 ] && found="1 fault"
  echo "The includes of ${#sources[@]} $files break $rules_name: $found, listed above." >&2
  exit 1
fi
echo "Includes of ${#sources[@]} $files keep to $rules_name."
