# Sourced by the install tests. copy_build BUILD SOURCE COPY: what installing BUILD reads,
# copied to COPY/build and COPY/src: the build's install scripts, pointed at the copy,
# its runnable tree, and the sources the install scripts and the install test read. The
# copy installs as BUILD does, and writes into COPY/build what BUILD's install would
# write into BUILD.
copy_build() {
  local build=$1 source=$2 copy=$3 script text mark=$'\x01'
  mkdir -p "$copy/build" "$copy/src/tests"
  cp -a "$build/Portulan" "$copy/build/"
  cp -a "$source/cmake" "$source/resources" "$source/scripts" "$copy/src/"
  cp -a "$source/tests/install" "$source/tests/support" "$copy/src/tests/"
  while IFS= read -r script; do
    mkdir -p "$copy/build/${script%/*}"
    text=$(<"$build/$script")
    # The build folder may lie in the sources: its path goes first, through a mark.
    text=${text//"$build"/"$mark"}
    text=${text//"$source"/"$copy/src"}
    text=${text//"$mark"/"$copy/build"}
    printf '%s\n' "$text" >"$copy/build/$script"
  done < <(cd "$build" && find . -name cmake_install.cmake)
}
