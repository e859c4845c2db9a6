# Sourced by the scripts that make a folder of their own at a path the user
# may name (DEMO_ROOT), and that make it anew on the next run.
#
# own_folder TOOL DIR takes DIR for TOOL when it does not exist (it is made,
# with its missing parents), when it is an empty folder, or when TOOL made
# it earlier (it holds TOOL's mark; its entries are removed, the folder
# stays); DIR then holds the mark alone. Anything else (a file, a folder
# holding what TOOL did not make, another tool's mark) is left exactly as it
# is: own_folder prints one line naming DIR on standard error and returns 1.
# The mark is the file .qz-made-by whose first line is TOOL's name, the same
# mark the C++ tools write (common/ownfolder.h).
own_folder() {
  local tool=$1 dir=$2 maker= mark=$2/.qz-made-by
  if [[ ! -e $dir && ! -L $dir ]]; then
    mkdir -p -- "$dir" || { echo "$tool: cannot make $dir" >&2; return 1; }
  elif [[ ! -d $dir ]]; then
    echo "$tool: $dir is not a folder: left as it is" >&2
    return 1
  elif [[ -n $(ls -A -- "$dir") ]]; then
    if [[ -f $mark && ! -L $mark ]]; then IFS= read -r maker <"$mark" || true; fi
    if [[ -z $maker ]]; then
      echo "$tool: $dir is not empty and $tool did not make it: left as it is (name a new or empty folder)" >&2
      return 1
    fi
    if [[ $maker != "$tool" ]]; then
      echo "$tool: $dir was made by $maker, not $tool: left as it is" >&2
      return 1
    fi
    # A folder this tool made: its entries go (links themselves, never what
    # they lead to).
    find "$dir" -mindepth 1 -maxdepth 1 -exec rm -rf -- {} + || { echo "$tool: cannot empty $dir" >&2; return 1; }
  fi
  printf '%s\nThis folder was made by %s, which may empty it and make it anew.\n' "$tool" "$tool" >"$mark" ||
    { echo "$tool: cannot mark $dir" >&2; return 1; }
}
