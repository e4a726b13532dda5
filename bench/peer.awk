# The two tables of mirstat as a sysop would script them in awk: the
# benchmark's yardstick, and a second opinion on a realistic log.
#   mawk -f bench/peer.awk tosser.log
function group(n,    s, out) {
  s = sprintf("%.0f", n)
  out = ""
  while (length(s) > 3) {
    out = "'" substr(s, length(s) - 2) out
    s = substr(s, 1, length(s) - 3)
  }
  return s out
}
function field(text, width) {
  while (length(text) < width) text = " " text
  return text
}
function row(key, a, b) {
  printf "%s%s%s\n", key, field(group(a), 45 - length(key)), field(group(b), 20)
}
function address(text) {
  return match(text, /[0-9]+:[0-9]+\/[0-9]+(.[0-9]+)?/) ? substr(text, RSTART, RLENGTH) : ""
}
function node(addr) {
  if (!(addr in seen)) { seen[addr] = ++nodes; order[nodes] = addr }
}
# Node order: zone, net, node, point as numbers, then first seen.
function nodeKey(addr,    z, n, f, p, r) {
  z = addr + 0; r = index(addr, ":") ? substr(addr, index(addr, ":") + 1) : ""
  n = r + 0;    r = index(r, "/") ? substr(r, index(r, "/") + 1) : ""
  f = r + 0;    r = index(r, ".") ? substr(r, index(r, ".") + 1) : ""
  p = r + 0
  return sprintf("%010d%010d%010d%010d%010d", z, n, f, p, seen[addr])
}
function sortKeys(keys, count,    i, j, t) {  # Shell sort: enough for thousands
  for (gap = int(count / 2); gap > 0; gap = int(gap / 2))
    for (i = gap + 1; i <= count; i++)
      for (j = i; j > gap && keys[j - gap] > keys[j]; j -= gap) {
        t = keys[j]; keys[j] = keys[j - gap]; keys[j - gap] = t
      }
}
BEGIN { rule = ""; for (i = 0; i < 65; i++) rule = rule sprintf("%c", 196) }
{
  line = $0
  sub(/\r$/, "", line)
  sub(/^[ \t\r\v\f]+/, "", line)
  if (length(line) <= 20) next
  body = substr(line, 21)
  if (index(body, "]") == 4) body = substr(body, 6)
  if (substr(body, 1, 7) == "Sent to") {
    a = address(body); node(a)
    d = index(body, "-"); rest = substr(body, d + 1)
    if (d && index(rest, "bytes")) sent[a] += rest + 0
  } else if (index(body, ": sent -")) {
    next
  } else if ((t = index(body, ": toss -"))) {
    name = substr(body, 1, t - 1)
    if (name ~ /[a-z]/ || name == "NETMAIL") next
    rest = substr(body, t + 8)
    msgs[name] += rest + 0
    p = index(rest, "(")
    if (p) size[name] += substr(rest, p + 1) + 0
    else size[name] += 0
  } else if (substr(body, 1, 9) == "[Inbound]") {
    p = index(body, "("); rest = p ? substr(body, p + 1) : ""
    a = address(rest); node(a)
    recd[a] += rest + 0
  }
}
END {
  print " Echo                                    Size                Msgs"
  print rule
  count = 0
  for (name in msgs) keys[++count] = name
  sortKeys(keys, count)
  for (i = 1; i <= count; i++) {
    name = keys[i]
    if (msgs[name] == 0) continue
    totalSize += size[name]; totalMsgs += msgs[name]
    row(name, size[name], msgs[name])
  }
  print rule
  row(" Total:", totalSize, totalMsgs)
  print ""
  print " Node                                    Sent                Recd"
  print rule
  for (i = 1; i <= nodes; i++) { k = nodeKey(order[i]); nodeKeys[i] = k; byKey[k] = order[i] }
  sortKeys(nodeKeys, nodes)
  for (i = 1; i <= nodes; i++) {
    a = byKey[nodeKeys[i]]
    totalSent += sent[a]; totalRecd += recd[a]
    row(a, sent[a], recd[a])
  }
  print rule
  row(" Total:", totalSent, totalRecd)
}
