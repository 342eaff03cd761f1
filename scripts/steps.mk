# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT
#
# The order of the work: every stage of scripts/test and every check of
# scripts/check-debian is a target here, with what it needs as its
# prerequisites, run by GNU Make through those two fronts (which name the
# goals, pick the job slots and end what is still running when a step
# fails). Run from the top of the tree:
#
#   make -f scripts/steps.mk -j4 NAME...     the steps and what they need
#   make -f scripts/steps.mk -n NAME...      the plan, run nothing
#
# Each step leaves a stamp, build/steps/NAME.done, once it passed. Only
# the steps whose results others take (KEPT) are not run again while their
# stamp is fresh: musl, which the benchmark measures, holds the key of the
# tree it built (its content, edits not yet committed included, but for
# docs/, and LAUNCHER_WERROR); the rehearsal holds HEAD's, which it
# releases; what is made from the release is fresh while newer than the
# rehearsal. A root is kept while its base and package set are the same
# (build/steps/keys/root-RELEASE-NAME, scripts/debian/root). Every other
# step, and a step named as a goal with its parts, runs whenever planned.
#
# Lines "#: FRONT NAME  TEXT" say what a step proves: scripts/test --list
# and scripts/check-debian --list print them.
#
# What one step leaves in build/ for another, and nothing else is read
# across steps:
#   build/steps/           the stamps, the roots' keys and the tree key's
#                          index (this file, scripts/keys)
#   build/musl/            the musl preset, built and tested (musl); read by
#                          bench
#   build/roots/R/         R's clean buildd root, buildd.tar (root-base), and
#                          the roots of scripts/releases, NAME with NAME.stamp
#                          (scripts/debian/root); a root's build directory is
#                          what "scripts/debian/root R build-dir NAME" prints
#   build/vm-PRESET.log    a machine's whole log (vm/PRESET); its console in
#                          build/vm-PRESET/, and its programs there too,
#                          or in its root's build directory where another
#                          release builds it (scripts/machines/test-in-vm)
#   build/rehearsal/       the rehearsed release: dist/, key.asc, debian/
#                          (rehearsal/release); read by package and the
#                          debian checks
#   build/vm-cache/        the machines' kernels and userlands, filled by the
#                          first vm/ step that needs one, under a lock
#   build/packages/        the deb, the RPM and Arch's package built from it,
#                          with their logs; read by no other step
#   build/debian-checks/   each Debian check's results and logs, under the
#                          check's name (scripts/debian/check)
#   BUILD/launcher-build.txt  what configure decided (the C library, the
#                          linkage, the target, the benchmark), written by
#                          CMake in every build directory

SHELL := scripts/recipe-shell
export LAUNCHER_WERROR ?= ON
.SECONDEXPANSION:
.SHELLFLAGS := -euo pipefail -c
.ONESHELL:
.SILENT:
.DELETE_ON_ERROR:
.SUFFIXES:
MAKEFLAGS += --no-builtin-rules

S := build/steps
KEYS := $(S)/keys
ROOTS := build/roots

# A query of the tables; a failed one stops make here.
table = $(shell scripts/table $(1))$(if $(filter 0,$(.SHELLSTATUS)),,$(error scripts/table $(1) failed))
# The keys, known before anything is planned, so that -n judges by them too.
KEY.musl := $(shell scripts/keys $(KEYS))-werror=$(LAUNCHER_WERROR)
$(if $(filter 0,$(.SHELLSTATUS)),,$(error scripts/keys could not write the keys))
KEY.rehearsal/release := $(shell git rev-parse HEAD)

WERROR := -DLAUNCHER_WERROR=$(LAUNCHER_WERROR)

# Each step's builds and tests use LAUNCHER_STEP_JOBS processors (2 by
# default), so that make's job slots bound what a run uses: cmake --build,
# ctest, rpmbuild and dpkg-buildpackage read these.
STEP_JOBS := $(or $(LAUNCHER_STEP_JOBS),2)
export CMAKE_BUILD_PARALLEL_LEVEL := $(STEP_JOBS)
export CTEST_PARALLEL_LEVEL := $(STEP_JOBS)
export RPM_BUILD_NCPUS := $(STEP_JOBS)
export DEB_BUILD_OPTIONS := parallel=$(STEP_JOBS)

HOST := $(call table,host-release)
OTHER_RELEASES := $(filter-out $(HOST),$(call table,releases))
stage_of = $(call table,release-field $(1) stage)

# --- how a step looks ---------------------------------------------------------

# The step a stamp stands for.
step = $(patsubst $(S)/%.done,%,$@)
# A step's first line: its name, when it started in the run and the room
# left in build/. scripts/test --plan reads the names back from make -n.
# make shows a step's output when it ends; the front's descriptor 3, where
# it gave one, shows at once that it started.
started = $${STEPS_STARTED:-$$(date +%s)}
heading = echo "== $(step) (at $$(( $$(date +%s) - $(started) )) s, $$(df -h --output=avail build | tail -n 1 | tr -d ' ') free)"; \
  { [ -z "$${STEPS_FRONT:-}" ] || echo "-- $(step) started (at $$(( $$(date +%s) - $(started) )) s)" >&3; } 2>/dev/null || true
# A step's last line: the stamp, with the step's key (one word).
key = $(or $(KEY.$(1)),made)
passed = mkdir -p $(@D) && echo '$(call key,$(step))' >$@

# parts.NAME are the steps a step is made of; a goal named on the command
# line runs again with its parts. A kept step runs again where its stamp
# holds another key; make's own rule, a stamp older than what it needs,
# holds too.
expand = $(foreach goal,$(1),$(goal) $(call expand,$(parts.$(goal))))
# Read once the whole file is: prerequisites name it through secondary
# expansion, after every parts.NAME and KEPT are known.
NAMED = $(call expand,$(MAKECMDGOALS))
again = $(if $(and $(filter $(1),$(KEPT)),$(if $(filter $(1),$(NAMED)),,kept),$(call holds_key,$(1))),,FORCE)
holds_key = $(filter $(call key,$(1)),$(file <$(S)/$(1).done))
.PHONY: FORCE
FORCE:

# When the benchmark is among the goals, the heavy steps wait for it, so
# that it measures on a quiet machine.
after_bench = $(if $(filter bench,$(NAMED)),$(S)/bench.done)

# Every name a step goes by, as a phony target for its stamp.
define named
.PHONY: $(1)
$(1): $(S)/$(1).done
endef

# --- scripts/test's stages ----------------------------------------------------

#: test setup  every package the stages need is installed (scripts/setup --all), with a warning when build/ has less room than a run takes
$(S)/setup.done: scripts/setup scripts/architectures scripts/releases $$(call again,setup)
	$(heading)
	scripts/test-stage setup
	$(passed)

#: test lint  the conventions no compiler checks (scripts/lint)
$(S)/lint.done: $$(call again,lint) | $(S)/setup.done
	$(heading)
	scripts/lint
	$(passed)

#: test musl  the native preset with musl: every test
$(S)/musl.done: $$(call again,musl) | $(S)/setup.done
	$(heading)
	scripts/test-stage preset musl $(WERROR)
	$(passed)

#: test bench  the musl launcher's start cost against the floor's (scripts/bench --check)
$(S)/bench.done: $(S)/musl.done $$(call again,bench) | $(S)/setup.done
	$(heading)
	scripts/bench --check
	$(passed)

#: test glibc  the native preset with static glibc: every test
#: test clang  static PIE against musl built with clang, through its --target road: every test
#: test sanitize  every test under AddressSanitizer and UndefinedBehaviorSanitizer
$(S)/glibc.done $(S)/clang.done $(S)/sanitize.done: $(S)/%.done: $$(call again,%) | $(S)/setup.done $$(after_bench)
	$(heading)
	scripts/test-stage preset $* $(WERROR)
	$(passed)

#: test native-elsewhere  the default preset built with a foreign compiler as if it were the machine's own, for each row marked native-elsewhere; the benchmark built where configure finds its port
$(S)/native-elsewhere.done: $$(call again,native-elsewhere) | $(S)/setup.done $$(after_bench)
	$(heading)
	scripts/test-stage native-elsewhere $(WERROR)
	$(passed)

#: test qemu-user  the cross presets marked qemu-user@ the host's release: ctest under its qemu-user
$(S)/qemu-user.done: $$(call again,qemu-user) | $(S)/setup.done $$(after_bench)
	$(heading)
	scripts/test-stage qemu-user $(HOST) $(WERROR)
	$(passed)

# --- the virtual machines -----------------------------------------------------

# vm/PRESET: one cross preset's test programs run natively in a virtual
# machine of its architecture (scripts/machines/test-in-vm), its log in
# build/vm-PRESET.log. It needs the toolchain root of the release that
# builds it and of the release whose qemu-system boots it, where either is
# not the host.
# Each preset as PRESET:BUILD-RELEASE:QEMU-RELEASE.
ROWS := $(call table,rows build_release qemu_release)
ALL_PRESETS := $(foreach row,$(ROWS),$(firstword $(subst :, ,$(row))))
releases_of = $(sort $(wordlist 2,3,$(subst :, ,$(filter $(1):%,$(ROWS)))))
root_stamp = $(ROOTS)/$(1).stamp
machine_roots = $(foreach release,$(filter-out $(HOST),$(call releases_of,$(1))),$(call root_stamp,$(release)/toolchain))

# The machines each release's stage runs: those that use its toolchain
# root; the host's are the ones that need no root.
machines_of = $(foreach preset,$(ALL_PRESETS),$(if $(filter $(1),$(call releases_of,$(preset))),$(preset)))
HOST_MACHINES := $(filter-out $(foreach release,$(OTHER_RELEASES),$(call machines_of,$(release))),$(ALL_PRESETS))
$(if $(HOST_MACHINES),,$(error no preset of scripts/architectures is built and booted by $(HOST)))

# The machines run LAUNCHER_VM_SLOTS at a time (two): each is one emulated
# processor whose clock must keep pace (LAUNCHER_VM_SECONDS bounds it), run
# ahead of the builds beside it. One at a time on two processors made the
# machines the run's tail: make starts a freed slot's next step in its own
# order, not the machines' first.
# Those the host builds and boots start first, those that wait for a root
# after; each waits for the one VM_SLOTS places before it (x for none),
# where that one is to run.
VM_SLOTS := $(or $(LAUNCHER_VM_SLOTS),2)
VM_ORDER := $(HOST_MACHINES) $(filter-out $(HOST_MACHINES),$(ALL_PRESETS))
VM_AFTER := $(join $(addsuffix :,$(VM_ORDER)),$(wordlist 1,$(VM_SLOTS),x x x x x x x x) $(VM_ORDER))
waits_for = $(foreach before,$(filter-out x,$(patsubst $(1):%,%,$(filter $(1):%,$(VM_AFTER)))),$(if $(filter vm/$(before),$(NAMED)),$(S)/vm/$(before).done))

define machine
$(call named,vm/$(1))
$(S)/vm/$(1).done: $(call machine_roots,$(1)) $$$$(call again,vm/$(1)) | $(S)/setup.done $$$$(after_bench) $$$$(call waits_for,$(1))
	$$(heading)
	scripts/test-stage machine $(1)
	$$(passed)
endef
$(foreach preset,$(ALL_PRESETS),$(eval $(call machine,$(preset))))
#: test machines  each cross preset that the host both builds and boots, tested in its own virtual machine, each as vm/PRESET
parts.machines := $(addprefix vm/,$(HOST_MACHINES))
$(S)/machines.done: $(addprefix $(S)/,$(addsuffix .done,$(parts.machines))) $$(call again,machines)
	$(heading)
	echo "machines: $(HOST_MACHINES) passed in their own machines"
	$(passed)

# --- the other releases' toolchains -------------------------------------------

# root-base/R: R's clean buildd root, build/roots/R/buildd.tar.
$(ROOTS)/%/buildd.tar: | $(S)/setup.done
	echo "== root-base/$* (at $$(( $$(date +%s) - $(started) )) s)"
	scripts/debian/root $* base >/dev/null

# A root of scripts/releases, kept while its base and package set are the
# same; scripts/debian/root drops it, stamp and all, once its step passed.
$(ROOTS)/%.stamp: $(KEYS)/root-$$(subst /,-,$$*) $(ROOTS)/$$(firstword $$(subst /, ,$$*))/buildd.tar | $(S)/setup.done
	echo "== root/$* (at $$(( $$(date +%s) - $(started) )) s)"
	scripts/debian/root $(subst /, root ,$*) $$(cat $(KEYS)/root-$(subst /,-,$*))
	test -f $@

# STAGE-machines and STAGE for each release but the host, and STAGE-qemu-user
# where presets are marked qemu-user@ it: their ctest under its qemu-user,
# built with its toolchain in its root. musl built and tested with the
# release's toolchain is its sbuild's (debian/sbuild, debian/sbuild-trixie).
qemu_user_of = $(call table,presets role=qemu-user@$(1))
define release_stage
$(call named,$(2)-machines)
$(call named,$(2))
$(if $(3),$(call named,$(2)-qemu-user))
$(S)/$(2)-qemu-user.done: $(call root_stamp,$(1)/toolchain) $$$$(call again,$(2)-qemu-user) | $(S)/setup.done $$$$(after_bench)
	$$(heading)
	scripts/test-stage in-root $(1) $(3)
	$$(passed)
parts.$(2)-machines := $(addprefix vm/,$(call machines_of,$(1)))
$(S)/$(2)-machines.done: $$(addprefix $(S)/,$$(addsuffix .done,$$(parts.$(2)-machines))) $$$$(call again,$(2)-machines)
	$$(heading)
	echo "$(2)-machines: $(call machines_of,$(1)) passed in their own machines"
	$$(passed)
parts.$(2) := $(if $(3),$(2)-qemu-user) $(2)-machines
$(S)/$(2).done: $$(addprefix $(S)/,$$(addsuffix .done,$$(parts.$(2)))) $$$$(call again,$(2))
	$$(heading)
	scripts/debian/root $(1) drop toolchain
	$$(passed)
endef
#: test debian13  in a Debian 13 root: the presets it builds (or boots) tested in their machines (debian13-machines); the root then dropped
#: test debian13-machines  the presets Debian 13 builds (or boots), tested in their own machines
#: test unstable  in an unstable root: the presets marked qemu-user@unstable built with its toolchain and tested under its qemu-user (unstable-qemu-user), and the machines it builds or boots (unstable-machines); the root then dropped
#: test unstable-qemu-user  the presets marked qemu-user@unstable, built with unstable's toolchain and tested under its qemu-user
#: test unstable-machines  the presets unstable builds or boots, tested in their own machines
$(foreach release,$(OTHER_RELEASES),$(eval $(call release_stage,$(release),$(call stage_of,$(release)),$(call qemu_user_of,$(release)))))

# --- reproducible builds ----------------------------------------------------

#: test reproducible  two clean cross builds install identical launchers, for the rows marked reproducible (scripts/rehearsal/check-reproducible); natively, reprotest and the Arch check build twice
$(S)/reproducible.done: $$(call again,reproducible) | $(S)/setup.done $$(after_bench)
	$(heading)
	scripts/test-stage reproducible
	$(passed)

# --- the release --------------------------------------------------------------

#: test rehearsal  the release of HEAD rehearsed end to end with a throwaway key: byte-reproducible, refused where it must be, verified by uscan, a 3.0 (quilt) source package, built on its own (scripts/rehearsal/rehearse-release)
#: test rehearsal/release  the release of HEAD with a throwaway key, its tarball, Arch's PKGBUILD and .SRCINFO made twice the same bytes, the refusals, uscan's download and verification, the 3.0 (quilt) source package (scripts/rehearsal/rehearse-release)
#: test rehearsal/standalone  the rehearsed tarball built away from any git checkout: README's first command (scripts/rehearsal/rehearse-release standalone)
# Apart, so that what builds from the release does not wait for the
# standalone build.
parts.rehearsal := rehearsal/release rehearsal/standalone
$(S)/rehearsal/release.done: $$(call again,rehearsal/release) | $(S)/debian/builder.done $(S)/setup.done $$(after_bench)
	$(heading)
	scripts/rehearsal/rehearse-release
	$(passed)
$(S)/rehearsal/standalone.done: $(S)/rehearsal/release.done $$(call again,rehearsal/standalone) | $(S)/setup.done $$(after_bench)
	$(heading)
	scripts/rehearsal/rehearse-release standalone
	$(passed)
$(S)/rehearsal.done: $(addprefix $(S)/,$(addsuffix .done,$(parts.rehearsal))) $$(call again,rehearsal)
	$(heading)
	echo "rehearsal: released, reproduced, refused, taken by uscan, a source package, and built on its own"
	$(passed)

#: test package  the deb, the RPM and Arch's package built from the rehearsed release as distributions build them, and checked
#: test package/deb  dpkg-buildpackage from the source package as an unprivileged user, with the tests: the -dbgsym files by build-id, Static-Built-Using, the launchers stripped static PIE that hand off, lintian with no error or warning but the known ones (scripts/packages/check-packages deb)
#: test package/rpm  rpmbuild from the tarball's spec as Fedora builds it (the signature verified in %prep, a -debugsource package), the -debuginfo and -debugsource packages, installed by rpm -i after a stand-in mendrel into a new rpm database and handing off, rpmlint on the package, the spec and the source RPM (scripts/packages/check-packages rpm)
#: test package/arch  makepkg of the release's PKGBUILD with Arch's flags: its .SRCINFO checked, the signature and sums verified, check() run, the debug package's sources, installed by pacman -U after a stand-in mendrel and handing off, two builds the same bytes (scripts/packages/check-arch)
parts.package := package/deb package/rpm package/arch
$(S)/package/deb.done $(S)/package/rpm.done: $(S)/package/%.done: $(S)/rehearsal/release.done $$(call again,package/%) | $(S)/debian/builder.done $(S)/setup.done $$(after_bench)
	$(heading)
	scripts/packages/check-packages $*
	$(passed)
$(S)/package/arch.done: $(S)/rehearsal/release.done $$(call again,package/arch) | $(S)/debian/builder.done $(S)/setup.done $$(after_bench)
	$(heading)
	scripts/packages/check-arch
	$(passed)
$(S)/package.done: $(addprefix $(S)/,$(addsuffix .done,$(parts.package))) $$(call again,package)
	$(heading)
	echo "package: the deb, the RPM and Arch's package built and checked"
	$(passed)

# --- Debian's own checks ------------------------------------------------------

# Each is debian/NAME, run by scripts/debian/check NAME on what its
# prerequisites left in build/debian-checks/.
base = $(ROOTS)/$(1)/buildd.tar
check = scripts/debian/check $(patsubst debian/%,%,$(step))

#: debian source  the source package unpacked with dpkg-source
$(S)/debian/source.done: $(S)/rehearsal/release.done $$(call again,debian/source) | $(S)/setup.done
	$(heading)
	$(check)
	$(passed)

# The unprivileged build user that sbuild and the package builds run as.
$(S)/debian/builder.done: $$(call again,debian/builder) | $(S)/setup.done
	$(heading)
	scripts/debian/check builder
	$(passed)

#: debian sbuild  sbuild in unshare mode as the unprivileged user launcher-builder, from a clean buildd root, with the tests and with the nocheck profile: the nocheck root gets no test dependency, and the launchers and manual pages come out the same, byte for byte
#: debian sbuild-trixie  sbuild of Debian 13 with the tests, as a stable backport is built
$(S)/debian/sbuild.done: $(S)/debian/source.done $(call base,unstable) $$(call again,debian/sbuild) | $(S)/debian/builder.done $$(after_bench)
	$(heading)
	$(check)
	$(passed)
$(S)/debian/sbuild-trixie.done: $(S)/debian/source.done $(call base,trixie) $$(call again,debian/sbuild-trixie) | $(S)/debian/builder.done $$(after_bench)
	$(heading)
	$(check)
	$(passed)

#: debian cross  dpkg-buildpackage -a ARCH -P cross,nocheck in a fresh unstable root, with what sbuild adds, for each row marked debian-cross (cross-ARCH): static PIE launchers of the row's C library for ARCH that hand off to a stand-in under qemu-user
CROSS_ARCHS := $(foreach preset,$(call table,presets role=debian-cross),$(call table,field $(preset) arch))
$(if $(CROSS_ARCHS),,$(error no row of scripts/architectures is marked debian-cross))
parts.debian/cross := $(addprefix debian/cross-,$(CROSS_ARCHS))
$(foreach arch,$(CROSS_ARCHS),$(eval $(call named,debian/cross-$(arch))))
$(addprefix $(S)/debian/cross-,$(addsuffix .done,$(CROSS_ARCHS))): $(S)/debian/cross-%.done: $(S)/debian/source.done $(call base,unstable) $$(call again,debian/cross-%) | $$(after_bench)
	$(heading)
	scripts/debian/check cross $*
	$(passed)
$(S)/debian/cross.done: $(addprefix $(S)/,$(addsuffix .done,$(parts.debian/cross))) $$(call again,debian/cross)
	$(passed)

#: debian twice  Salsa CI's build twice: dpkg-buildpackage twice in one tree, and a clean that leaves it as unpacked
$(S)/debian/twice.done: $(S)/debian/source.done $(call base,unstable) $$(call again,debian/twice) | $$(after_bench)
	$(heading)
	$(check)
	$(passed)

#: debian blhc  both sbuild logs carry the hardening flags on every line
$(S)/debian/blhc.done: $(S)/debian/sbuild.done $(call root_stamp,unstable/checks) $$(call again,debian/blhc)
	$(heading)
	$(check)
	$(passed)

#: debian lintian  unstable's lintian --pedantic --info --display-experimental on the .dsc, sbuild's .debs and the cross-built .debs: nothing at any level but the known line (docs/packaging.md#the-linters-findings-kept-on-purpose)
$(S)/debian/lintian.done: $(S)/debian/sbuild.done $(S)/debian/cross.done $(call root_stamp,unstable/checks) $$(call again,debian/lintian)
	$(heading)
	$(check)
	$(passed)

#: debian lintian-trixie  Debian 13's lintian on what its sbuild made: errors and warnings fail but for the known ones (docs/packaging.md#the-linters-findings-kept-on-purpose)
$(S)/debian/lintian-trixie.done: $(S)/debian/sbuild-trixie.done $(call root_stamp,trixie/checks) $$(call again,debian/lintian-trixie)
	$(heading)
	$(check)
	$(passed)

#: debian autopkgtest  debian/tests against the built .deb, in a fresh testbed where a stand-in mendrel package is installed with it
$(S)/debian/autopkgtest.done: $(S)/debian/sbuild.done $(call base,unstable) $$(call again,debian/autopkgtest) | $$(after_bench)
	$(heading)
	$(check)
	$(passed)

#: debian piuparts  the package installed with a stand-in mendrel package, removed and purged in a clean root, leaving nothing behind
$(S)/debian/piuparts.done: $(S)/debian/sbuild.done $(call root_stamp,unstable/checks) $$(call again,debian/piuparts)
	$(heading)
	$(check)
	$(passed)

#: debian reprotest  two builds in Debian 13 under every variation reprotest has (the second as launcher-builder): the .debs are identical
$(S)/debian/reprotest.done: $(S)/debian/source.done $(call root_stamp,trixie/checks) $$(call again,debian/reprotest) | $(S)/debian/builder.done $$(after_bench)
	$(heading)
	$(check)
	$(passed)

# The steps whose results others take, run again only where stale.
KEPT := musl rehearsal/release debian/source debian/sbuild debian/sbuild-trixie $(addprefix debian/cross-,$(CROSS_ARCHS))

DEBIAN_CHECKS := source sbuild cross twice sbuild-trixie blhc lintian lintian-trixie autopkgtest piuparts reprotest
$(foreach name,$(DEBIAN_CHECKS),$(eval $(call named,debian/$(name))))

#: test debian  Debian's own checks of the rehearsed source package (scripts/check-debian)
parts.debian := $(addprefix debian/,$(DEBIAN_CHECKS))
$(S)/debian.done: $(addprefix $(S)/,$(addsuffix .done,$(parts.debian))) $$(call again,debian)
	$(heading)
	echo "debian: every check passed"
	for release in $(OTHER_RELEASES); do scripts/debian/root "$$release" drop checks; done
	$(passed)

# --- fuzzing --------------------------------------------------------------------

#: test fuzz  each fuzzer for LAUNCHER_FUZZ_SECONDS (10 s here)
$(S)/fuzz.done: $$(call again,fuzz) | $(S)/setup.done $$(after_bench)
	$(heading)
	scripts/test-stage fuzz $(WERROR)
	$(passed)

# --- the whole ---------------------------------------------------------------

# What scripts/test runs with no names: every stage, the longest chains
# first (the machines, one after another in their slots, and the roots
# the other releases' machines wait for; then the release's checks), so
# that make starts them as soon as the benchmark has run, and starts the
# next machine before other work whenever a slot frees; the rehearsal's
# standalone build, which nothing waits for, last.
parts.all := setup lint musl bench machines debian13 unstable debian package glibc clang sanitize \
  native-elsewhere qemu-user reproducible fuzz rehearsal
.PHONY: all
all: $(parts.all)

# Every stage, phony, as scripts/test names them.
$(foreach name,setup lint musl bench glibc clang sanitize native-elsewhere machines qemu-user reproducible rehearsal rehearsal/release rehearsal/standalone \
  package package/deb package/rpm package/arch debian fuzz,$(eval $(call named,$(name))))
