# shellcheck shell=bash
# For the scripts that give a test a network and mount namespace of its own, where it makes interfaces,
# mounts over /run and runs its own bus and daemons as root. Source it, then:
#   enter_namespaces NAME COMMAND [ARGS...]
# runs COMMAND there and does not return (namespace_way tells beforehand which way it takes):
#   - as root, in new namespaces;
#   - as an ordinary user, in a user namespace of its own in which it is root (the kernel maps that root
#     to the user, so it has power over its own namespaces only);
#   - else through sudo, when sudo asks for no password (the environment is kept);
#   - else nowhere: NAME says on standard error why the test is skipped, and the status is 77, which the
#     tests' CTest properties count as skipped (SKIP_RETURN_CODE).

NAMESPACES_SKIPPED=77

# How namespaces can be had here: prints root, user or sudo; where none can, prints why and fails.
namespace_way() {
    local refusal
    if [[ $(id -u) -eq 0 ]]; then
        echo root
    elif refusal=$(unshare --user --map-root-user --net --mount -- true 2>&1); then
        echo user
    elif sudo -n true 2>/dev/null; then
        echo sudo
    else
        echo "needs root, a user namespace (${refusal:-refused}) or sudo without a password"
        return 1
    fi
}

enter_namespaces() {
    local name=$1 way environment
    shift
    if ! way=$(namespace_way); then
        echo "$name: skipped: $way" >&2
        exit "$NAMESPACES_SKIPPED"
    fi
    # What runs there runs as root, and root's programs (avahi-daemon) live in the sbin folders, which an
    # ordinary user's PATH leaves out.
    [[ :$PATH: == *:/usr/sbin:* ]] || export PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin
    case $way in
        root) exec unshare --net --mount -- "$@" ;;
        user) exec unshare --user --map-root-user --net --mount -- "$@" ;;
        sudo)
            mapfile -d '' environment < <(env -0)
            exec sudo -n -- env -i "${environment[@]}" unshare --net --mount -- "$@"
            ;;
    esac
}

# In a user namespace only root is mapped, so a daemon that hands its runtime folder to an account of its
# own (avahi-daemon does, even when it keeps root) cannot, and stops. There the user database this mount
# namespace sees gives root's ids to the ACCOUNTs named. Call it once /run is the namespace's own tmpfs;
# as the machine's root it changes nothing.
#   accounts_as_root ACCOUNT...
accounts_as_root() {
    local accounts
    [[ $(awk '{ print $1, $2, $3; exit }' /proc/self/uid_map) != "0 0 4294967295" ]] || return 0
    accounts=" $* "
    mkdir -p /run/quorl-accounts
    awk -F: -v OFS=: -v accounts="$accounts" 'index(accounts, " " $1 " ") { $3 = 0; $4 = 0 } 1' \
        /etc/passwd >/run/quorl-accounts/passwd
    awk -F: -v OFS=: -v accounts="$accounts" 'index(accounts, " " $1 " ") { $3 = 0 } 1' \
        /etc/group >/run/quorl-accounts/group
    mount --bind /run/quorl-accounts/passwd /etc/passwd
    mount --bind /run/quorl-accounts/group /etc/group
}
