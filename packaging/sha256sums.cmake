# pointer_demo_sha256sums(DIR NAME...): DIR/SHA256SUMS lists the files NAME...
# in DIR, as sha256sum writes it (and `sha256sum -c` reads it, in DIR),
# 0644, written under another name and renamed into place, so that it is
# never seen half written.
function(pointer_demo_sha256sums dir)
  set(sums "")
  foreach(name IN LISTS ARGN)
    file(SHA256 "${dir}/${name}" sum)
    string(APPEND sums "${sum}  ${name}\n")
  endforeach()
  file(WRITE "${dir}/SHA256SUMS.new" "${sums}")
  file(CHMOD "${dir}/SHA256SUMS.new" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(RENAME "${dir}/SHA256SUMS.new" "${dir}/SHA256SUMS")
endfunction()
