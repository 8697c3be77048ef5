#!/usr/bin/perl
# Reads a Wine trace made with WINEDEBUG=+pid,+file and prints, one a line and each once, every file
# path that the traced program's own process opened, tried to open (the loader's probes for a DLL
# included) or looked up (a folder's or a file's attributes) outside the folders given. The traced program is the process of the trace's first line
# (the one `wine PROGRAM` started). A folder allows itself and all below it; a folder's ancestors are
# allowed as folders only (opened by themselves, as creating a folder does), and --exact allows one
# path alone (the folder the program was started in, a file named on its command line). Paths are
# compared as Windows compares them, without regard to case. Pipes, consoles and other devices are
# not files and are left out.
#   opened_outside.pl [--exact PATH]... FOLDER... <TRACE
use strict;
use warnings;
use utf8;
use open qw(:std :encoding(UTF-8));
use Encode qw(decode);

my (@folders, %exact);
while (@ARGV) {
    my $arg = decode('UTF-8', shift @ARGV);
    if ($arg eq '--exact') {
        $exact{ key(decode('UTF-8', shift @ARGV)) } = 1;
    } else {
        push @folders, key($arg);
    }
}

# A Windows path as compared: case folded, one kind of separator, no trailing separator.
sub key {
    my ($path) = @_;
    $path =~ s{/}{\\}g;
    my @parts;
    for my $part (split /\\/, $path, -1) {
        next if $part eq '.' || ($part eq '' && @parts > 1);
        if ($part eq '..') { pop @parts if @parts > 1; next; }
        push @parts, $part;
    }
    return fold(join '\\', @parts);
}

sub fold { return lc $_[0] }

my %ancestor;
for my $folder (@folders) {
    my $up = $folder;
    while ($up =~ s{\\[^\\]*$}{}) {
        $ancestor{$up} = 1;
    }
}

sub allowed {
    my ($path) = @_;
    my $k = key($path);
    return 1 if $exact{$k} || $ancestor{$k};
    $k =~ /^[a-z]:$/ and return 1; # a drive's root, as a folder
    for my $folder (@folders) {
        return 1 if $k eq $folder || index($k, "$folder\\") == 0;
    }
    return 0;
}

# Wine writes a wide string as L"..." with a backslash doubled, a quote escaped, a character above
# ASCII as a backslash and four hex digits (a control character as \xNN), cut with "..." when long.
sub unescape {
    my ($text) = @_;
    $text =~ s/\\(\\|"|[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|.)/
        length($1) == 4 ? chr(hex($1)) : length($1) == 3 ? chr(hex(substr($1, 1))) :
        ($1 eq 'n' ? "\n" : $1 eq 't' ? "\t" : $1 eq 'r' ? "\r" : $1)/gex;
    return $text;
}

my ($program, %seen);
binmode STDIN, ':raw';
while (my $line = <STDIN>) {
    next unless $line =~ /^([0-9a-f]+):[0-9a-f]+:/;
    my $pid = $1;
    $program //= $pid;
    next unless $pid eq $program;
    # An open (NtCreateFile), or any other look-up by name (a folder's or a file's attributes).
    next unless $line =~ /:trace:file:NtCreateFile .*? name=L"((?:[^"\\]|\\.)*)"/ ||
        $line =~ /:trace:file:nt_to_unix_file_name\w* L"(\\\\\?\?\\\\(?:[^"\\]|\\.)*)"/;
    my $path = unescape(decode('UTF-8', $1));
    $path =~ s{^\\\?\?\\}{};
    $path =~ s{^UNC\\}{\\\\};
    # Only paths of a file system: a drive's, or a network share's.
    next unless $path =~ m{^[A-Za-z]:\\} || $path =~ m{^\\\\[^\\.?]};
    next if allowed($path);
    print "$path\n" unless $seen{ key($path) }++;
}
