# shellcheck shell=bash
# Sourced by scripts/install and scripts/release: the files of one version of the program,
# as they sit in the build tree and in an installed version folder alike:
#   bin/quorvella             the command (answers script commands, runs the program)
#   libexec/quorvella         the program
#   libexec/quorvella-pdf     draws a PDF's first page for the previews, one process a page
#   lib/quorvella/*.so        parts the program loads when first needed
# tree_files FROM: those of FROM that exist, one relative path a line (bin/quorvella first).
tree_files() {
  local from="$1" f
  for f in bin/quorvella libexec/quorvella libexec/quorvella-pdf; do
    [ -e "$from/$f" ] && echo "$f"
  done
  if [ -d "$from/lib/quorvella" ]; then
    (cd "$from" && find lib/quorvella -maxdepth 1 -type f -name '*.so' | sort)
  fi
}

# stage_tree FROM TO: the files of FROM installed into the folder TO (0755 each).
stage_tree() {
  local from="$1" to="$2" f
  while IFS= read -r f; do
    install -D -m 0755 "$from/$f" "$to/$f"
  done < <(tree_files "$from")
  chmod 0755 "$to"
  find "$to" -type d -exec chmod 0755 {} +
}
