# Shared by the recording stand-ins: appends one JSON line with the arguments
# to "$PQ_RECORD_DIR/<tool>.log".
json_string() {
  local s=$1 out="" c i
  s=${s//\\/\\\\}
  s=${s//\"/\\\"}
  if [[ "$s" == *[$'\x01'-$'\x1f']* ]]; then
    for ((i = 0; i < ${#s}; i++)); do
      c=${s:i:1}
      case "$c" in
        [$'\x01'-$'\x1f']) printf -v c '\\u%04x' "'$c" ;;
      esac
      out+=$c
    done
    s=$out
  fi
  printf '"%s"' "$s"
}

record_call() {
  local tool=$1 line="[" sep="" a
  shift
  for a in "$@"; do
    line+="$sep$(json_string "$a")"
    sep=","
  done
  line+="]"
  local dir=${PQ_RECORD_DIR:-${TMPDIR:-/tmp}}
  mkdir -p "$dir"
  printf '%s\n' "$line" >>"$dir/$tool.log"
}
