"""verify-release: checks tokendisk's release files against this checkout.

Run as scripts/verify-release.sh, by Debian's /usr/bin/python3. Each file
given is built again from the sources here, its Authenticode signatures (the
file's own, and those of the signed programs inside) are read, judged and
moved onto the rebuilt file, and the two are compared byte for byte.

The modules, one concern each:
  verdicts      the entry point: the options, the loop over the files, their verdict lines;
                sign.sh's judgement of a file it has just signed
  limits        every bound once; running a tool or the child under them; stops
  child         the process that reads untrusted files, JSON in and out
  formats       exe, msi, zip: one module each behind one interface
  rebuild       configure and build once, rebuild with the signatures attached
  record        the build record, and this machine's packages against it
  authenticode  a signature's DER in, its findings out
  timestamps    its RFC 3161 token or counter-signature
  cms           the CMS parts that both share, and the one walk up a chain's issuers
  der           the bytes as read, the one way to them; strict DER at each parse point; bounds
  certs         every certificate carried unchanged; the rules of each chain
  trust         roots, revocation lists, osslsigncode verify and its reading
  revocation    every certificate below a root against its issuer's lists
  text          the one escape, and each verdict sentence once
  tables        packaging/tables.py, the one reader of the project's tables
"""
