# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Rewrites the description in an NSIS uninstaller's version resource, which
# NSIS copies from the installer, so that Windows' Properties call it the
# uninstaller. The new text takes the old one's place, padded with NULs to
# the same length, so no size in the resource changes. The uninstaller's own
# integrity check, a CRC-32 from byte 512 (past the PE headers) to its last
# four bytes, which hold it, is then written anew. Fails unless the old text
# is there exactly once and the old check matches.
# Usage: perl uninstaller_description.pl UNINSTALLER [COPY]
use strict;
use warnings;

my ($file, $copy) = @ARGV;
my $old = 'Luminaural Plugin installer';
my $new = 'Luminaural uninstaller';
die "uninstaller_description: new text longer than the old\n" if length($new) > length($old);
my $utf16 = sub { join '', map { pack 'v', ord } split //, $_[0] };

open my $in, '<:raw', $file or die "uninstaller_description: $file: $!\n";
my $data = do { local $/; <$in> };
close $in;
# CRC-32 (the zlib one), as the uninstaller checks itself.
my @table = map { my $c = $_; $c = $c & 1 ? 0xEDB88320 ^ ($c >> 1) : $c >> 1 for 1 .. 8; $c } 0 .. 255;
my $crc32 = sub {
  my $c = 0xFFFFFFFF;
  $c = $table[($c ^ $_) & 0xFF] ^ ($c >> 8) for unpack 'C*', $_[0];
  return $c ^ 0xFFFFFFFF;
};
my $checked = sub { substr $_[0], 512, length($_[0]) - 516 };
die "uninstaller_description: $file: its integrity check is not where it is expected\n"
  unless length($data) > 516 && $crc32->($checked->($data)) == unpack 'V', substr $data, -4;

my $from = $utf16->($old);
my $to = $utf16->($new) . ("\0\0" x (length($old) - length($new)));
my $count = () = $data =~ /\Q$from\E/g;
die "uninstaller_description: $file: \"$old\" found $count times, not once\n" unless $count == 1;
$data =~ s/\Q$from\E/$to/;
substr($data, -4) = pack 'V', $crc32->($checked->($data));
for my $out ($file, $copy ? ($copy) : ()) {
  open my $fh, '>:raw', $out or die "uninstaller_description: $out: $!\n";
  print $fh $data or die "uninstaller_description: $out: $!\n";
  close $fh or die "uninstaller_description: $out: $!\n";
}
